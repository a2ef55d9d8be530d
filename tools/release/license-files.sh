#!/usr/bin/env bash
# Puts LICENSE and THIRD-PARTY-NOTICES into FOLDER where FOLDER lacks them: the repository's
# own file when it has one, else a placeholder that says so. A release folder and the MSI
# carry both files beside the exe.
#
#   license-files.sh FOLDER
set -euo pipefail

[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: license-files.sh FOLDER" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
for name in LICENSE THIRD-PARTY-NOTICES; do
  [ ! -e "$1/$name" ] || continue
  if [ -f "$root/$name" ]; then
    cp "$root/$name" "$1/$name"
  else
    printf '%s: placeholder; this build found no %s in the source tree.\n' "$name" "$name" >"$1/$name"
  fi
done
