#!/usr/bin/env bash
# windows-check.exe as a person gets it: the release's zip unpacked, the check and the program
# taken from it, then check.sh (the whole report pinned).
#
#   from-zip.sh RELEASE-DIR EXPECTED EXIT [ARGS...]   (RELEASE-DIR: unsigned-release.sh's)
set -euo pipefail

release=$1; shift
zip=$(find "$release" -maxdepth 1 -name 'VeskelTray-*.zip' | head -n 1)
[ -n "$zip" ] || { echo "from-zip.sh: no zip in $release"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m zipfile -e "$zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'VeskelTray-*')
"$(dirname "$0")/check.sh" "$folder/windows-check.exe" "$folder/VeskelTray.exe" "$@"
