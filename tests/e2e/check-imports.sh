#!/usr/bin/env bash
# The program is a PE32 i386 GUI exe that imports only system DLLs (the C++ run time is linked
# in statically, the C run time is Windows' own msvcrt.dll; shell32 and advapi32 are bound at
# run time, not imported).
#   check-imports.sh OBJDUMP EXE
set -euo pipefail
objdump=$1 exe=$2
command -v "$objdump" >/dev/null || { echo "check-imports: no objdump ('$objdump'): cannot check"; exit 1; }
dump=$("$objdump" -p "$exe")
fail=0
grep -q 'file format pei-i386' <<<"$dump" || { echo "not a PE32 i386 file"; fail=1; }
grep -qE 'Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "not a GUI-subsystem program"; fail=1; }
allowed='^(KERNEL32|USER32|msvcrt)\.dll$'
while read -r dll; do
  if [[ "$dll" =~ $allowed ]]; then echo "imports $dll"; else echo "imports $dll: not allowed"; fail=1; fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
exit $fail
