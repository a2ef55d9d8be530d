#!/usr/bin/env bash
# Runs COMMAND in a private copy of the test run's Wine prefix ($WINEPREFIX) with a wineserver
# and an X display of its own, so that a test may change what the prefix holds (the system's
# EAP library, a virtual desktop) and use the program's global names beside the tests of the
# shared prefix.
# The copy is removed afterwards; COMMAND's exit status is ours.
#
#   prefix-copy.sh [--desktop [--desktop-name NAME]] [--system-dll FILE] [--version VERSION] [--dpi DPI] -- COMMAND [ARGS...]
#
#   --desktop          a virtual desktop with a taskbar: there the notification area answers at
#                      once and removing the icon takes a millisecond instead of two seconds
#   --desktop-name     the virtual desktop's name (default "shell"); a process started on
#                      winsta0\default shares the desktop only when it is named Default
#   --system-dll FILE  FILE becomes C:\windows\system32\rastls.dll of the copy
#   --version VERSION  the Windows version the copy reports (win2k, winxp, ...)
#   --dpi DPI          the copy's display DPI (HKCU\Control Panel\Desktop LogPixels; 144 is 150 %)
# Must run inside tools/wine-session (the X display and the source prefix).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
desktop=0
desktop_name=shell
dll=
version=
dpi=
while [ $# -gt 0 ]; do
  case "$1" in
    --desktop) desktop=1; shift ;;
    --desktop-name) desktop_name=$2; shift 2 ;;
    --system-dll) dll=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] || {
  echo "usage: prefix-copy.sh [--desktop] [--system-dll FILE] [--version VERSION] -- COMMAND... (inside wine-session)" >&2
  exit 2
}

# The source prefix may not exist yet when this is the run's first test: make it (under the
# prefix's lock, as every wine-run does).
# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
wine_prefix_ready

copy=$(mktemp -d "${TMPDIR:-/tmp}/veskel-prefix.XXXXXX")
# Also when the run is cut short: the copy's server (if any is left) goes, then the copy.
remove_copy() {
  WINEPREFIX=$copy wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$copy" "$copy.lock"
}
trap remove_copy EXIT
trap 'exit 143' TERM INT
# A ready prefix copies in well under a second; the copy is a new directory, so it gets a
# wineserver of its own.
cp -a "$WINEPREFIX/." "$copy/"
system32="$copy/drive_c/windows/system32"
[ -z "$dll" ] || cp -f "$dll" "$system32/rastls.dll"
if [ $desktop -eq 1 ]; then
  # Read by explorer when the copy's server starts it.
  printf '\n[Software\\\\Wine\\\\Explorer] 1700000000\n"Desktop"="%s"\n' "$desktop_name" >> "$copy/user.reg"
  printf '\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 1700000000\n"%s"="1024x768"\n' "$desktop_name" >> "$copy/user.reg"
fi
[ -z "$dpi" ] || printf '\n[Control Panel\\\\Desktop] 1700000000\n"LogPixels"=dword:%08x\n' "$dpi" >> "$copy/user.reg"

# Nothing may be installed over what we placed. The copy's session sets the version it reports
# when its server starts (the source prefix keeps its own).
export VESKEL_SYSTEM32_FILES=
[ -z "$version" ] || export VESKEL_WINE_VERSION=$version
"$root/tools/wine-session" --prefix "$copy" -- "$@"
