#!/usr/bin/env bash
# windows-check.exe as a person gets it: the service team's kit and the release's zip unpacked,
# the check taken from the kit and the program from the zip, then check.sh (the whole report
# pinned).
#
#   from-zip.sh RELEASE-DIR EXPECTED EXIT [ARGS...]   (RELEASE-DIR: unsigned-release.sh's)
set -euo pipefail

release=$1; shift
zip=$(find "$release" -maxdepth 1 -name 'VeskelTray-*.zip' ! -name '*-kit.zip' | head -n 1)
kit_zip=$(find "$release" -maxdepth 1 -name 'VeskelTray-*-kit.zip' | head -n 1)
[ -n "$zip" ] && [ -n "$kit_zip" ] || { echo "from-zip.sh: no product zip or no kit zip in $release"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m zipfile -e "$zip" "$work"
/usr/bin/python3 -m zipfile -e "$kit_zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'VeskelTray-*' ! -name '*-kit')
kit=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'VeskelTray-*-kit')
"$(dirname "$0")/check.sh" "$kit/windows-check/windows-check.exe" "$folder/VeskelTray.exe" "$@"
