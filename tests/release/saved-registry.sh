#!/usr/bin/env bash
# Runs COMMAND once the registry of the test run's prefix ($WINEPREFIX) is on disk. A prefix
# copy (tests/hostile/prefix-copy.sh) copies the prefix's files, and the wineserver of a fresh
# prefix writes its registry only a while after wineboot (within its 30-second save period, or
# when it ends): a copy made before then has no Program Files folder in its registry, and
# msiexec installs into C:\windows\system32 instead.
#
#   saved-registry.sh COMMAND [ARGS...]
# Runs inside tools/wine-session.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
wine_prefix_ready
for _ in $(seq 120); do
  grep -q '^"ProgramFilesDir"=' "$WINEPREFIX/system.reg" 2>/dev/null && exec "$@"
  sleep 0.5
done
echo "saved-registry: $WINEPREFIX/system.reg has no ProgramFilesDir after 60 s" >&2
exit 1
