#!/usr/bin/env bash
# The stand-in EAP library is where a 32-bit program's system directory really is, and it is
# the copy the program loads. In a 64-bit prefix that is the WoW64-redirected directory: the
# stand-in exists only there, and the 64-bit system directory holds a marked decoy that the
# program must never load. Then one identity road whose journal names the stand-in.
#
#   check-standin-placement.sh CASE.sim SERVICE-SIM.exe VESKELTRAY.exe   (inside wine-session)
set -euo pipefail

case_file=$1 sim=$2 program=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "$(dirname "$program")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$bin")/wineprefix}
# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
"$root/tools/wine-run" cmd /c exit </dev/null >/dev/null 2>&1  # the prefix is ready and set up

windows=$WINEPREFIX/drive_c/windows
fail=0
same() {  # same WHAT FILE WANTED
  if cmp -s "$2" "$3"; then echo "ok: $1"; else echo "FAIL: $1 ($2 is not $3)"; fail=1; fi
}
arch=$(wine_prefix_arch)
echo "prefix: $arch"
if [ "$arch" = win64 ]; then
  same "the stand-in is in the 32-bit system directory" "$windows/syswow64/rastls.dll" "$bin/rastls.dll"
  same "the 64-bit system directory holds the decoy" "$windows/system32/rastls.dll" "$bin/rastls-decoy.dll"
else
  same "the stand-in is in the system directory" "$windows/system32/rastls.dll" "$bin/rastls.dll"
fi

journal=$PWD/placement.journal
rm -f "$journal"
STANDIN_JOURNAL=$(wine_host_to_windows "$journal") "$here/run-case.sh" "$case_file" "$sim" "$program" \
  >placement.out 2>&1 || { cat placement.out; echo "FAIL: the identity road"; fail=1; }
if grep -q 'Attach variant=default' "$journal" 2>/dev/null && ! grep -q 'variant=decoy' "$journal"; then
  echo "ok: the program loaded the stand-in, not the decoy"
else
  echo "FAIL: the journal does not show the stand-in loaded alone:"; cat "$journal" 2>/dev/null || true
  fail=1
fi
exit $fail
