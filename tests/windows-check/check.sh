#!/usr/bin/env bash
# Runs windows-check.exe in the prefix this runs in (a private copy, see
# tests/hostile/prefix-copy.sh) the way a person would: the program installed under
# C:\Program Files\Veskel (Program Files (x86) in a 64-bit prefix, where EXPECTED's -win64 twin
# holds the pins), the check run from a folder of its own. Its report and its stdout
# must both be EXPECTED line by line, and its exit code EXIT.
#
#   check.sh WINDOWS-CHECK-EXE PROGRAM-EXE EXPECTED EXIT [ARGS...]
#
# reference-service.exe goes beside the check when it is beside WINDOWS-CHECK-EXE or in the
# kit's reference-service/ folder next to the check's. CHECK_CLICKER, when set, is a command
# (tray-click.exe and its arguments) run beside the check to play the user of --service.
#
# What varies from one machine to the next is replaced before the comparison (normalise.sh).
set -euo pipefail

[ $# -ge 4 ] || { echo "usage: check.sh WINDOWS-CHECK-EXE PROGRAM-EXE EXPECTED EXIT [ARGS...]" >&2; exit 2; }
check_exe=$1 program=$2 expected=$3 want_exit=$4
shift 4
root=$(cd "$(dirname "$0")/../.." && pwd)
drive=$WINEPREFIX/drive_c
program_files="Program Files"
# A 64-bit prefix, as on 64-bit Windows: the 32-bit system directory is syswow64 (the stand-in
# moves there), the 32-bit Program Files "Program Files (x86)", and the report has pins of its own.
if [ -d "$drive/windows/syswow64" ]; then
  [ ! -f "$drive/windows/system32/rastls.dll" ] || mv -f "$drive/windows/system32/rastls.dll" "$drive/windows/syswow64/"
  program_files="Program Files (x86)"
  expected=${expected%.txt}-win64.txt
fi
mkdir -p "$drive/$program_files/Veskel" "$drive/windows-check"
cp "$program" "$drive/$program_files/Veskel/VeskelTray.exe"
cp "$check_exe" "$drive/windows-check/windows-check.exe"
service_exe=$(dirname "$check_exe")/reference-service.exe
[ -f "$service_exe" ] || service_exe=$(dirname "$check_exe")/../reference-service/reference-service.exe
[ ! -f "$service_exe" ] || cp "$service_exe" "$drive/windows-check/"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=normalise.sh
. "$root/tests/windows-check/normalise.sh"

clicker=
if [ -n "${CHECK_CLICKER:-}" ]; then
  read -r -a click_command <<<"$CHECK_CLICKER"
  "$root/tools/wine-run" "${click_command[@]}" >"$work/clicker" 2>&1 &
  clicker=$!
fi
status=0
(cd "$drive/windows-check" &&
  "$root/tools/wine-run" "$drive/windows-check/windows-check.exe" --report 'C:\windows-check\report.txt' "$@") \
  >"$work/stdout" 2>"$work/stderr" || status=$?
failed=0
if [ -n "$clicker" ]; then
  wait "$clicker" || { echo "check.sh: the clicker failed:"; cat "$work/clicker"; failed=1; }
fi
if [ "$status" != "$want_exit" ]; then
  echo "check.sh: windows-check exited with $status, expected $want_exit"
  failed=1
fi
[ -f "$drive/windows-check/report.txt" ] || { echo "check.sh: no report file"; cat "$work/stderr"; exit 1; }
normalise "$drive/windows-check/report.txt" >"$work/report"
normalise "$work/stdout" >"$work/lines"
if ! diff -u "$expected" "$work/report"; then
  echo "check.sh: the report differs from $expected (above)"
  failed=1
fi
if ! diff -u "$work/report" "$work/lines"; then
  echo "check.sh: stdout differs from the report (above)"
  failed=1
fi
cat "$work/stderr"
[ $failed -eq 0 ] && echo "check.sh: the report is the pinned one ($(wc -l <"$work/report") lines), exit $status"
exit $failed
