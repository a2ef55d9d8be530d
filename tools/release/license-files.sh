#!/usr/bin/env bash
# Puts the repository's LICENSE and THIRD-PARTY-NOTICES into FOLDER where FOLDER lacks them, so
# that the MSI built from a bare exe folder (the tests') carries both beside the exe as the
# release does. A source tree without them makes nothing.
#
#   license-files.sh FOLDER
set -euo pipefail

[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: license-files.sh FOLDER" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
for name in LICENSE THIRD-PARTY-NOTICES; do
  [ ! -e "$1/$name" ] || continue
  [ -f "$root/$name" ] || { echo "license-files: the source tree has no $name" >&2; exit 1; }
  cp "$root/$name" "$1/$name"
done
