#!/usr/bin/env bash
# What the MSI holds, read back with msiinfo: the project's version and a fixed UpgradeCode; per
# machine; VeskelTray.exe into [ProgramFilesFolder]Veskel\ and nothing else (no shortcut,
# registry value, service, custom action or folder of its own); a major upgrade of every older
# version and a refusal of newer ones; the same product code for the same version, a new one
# for the next.
#
#   msi-contents.sh EXE VERSION NEXT-VERSION
set -euo pipefail

exe=$1 version=$2 next=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
upgrade_code='{6B0E4A37-5C1D-4F8E-9A62-2D7F3B91C845}'  # fixed for ever: upgrades find it
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi-contents.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/tools/release/make-msi.sh" "$exe" "$version" "$work/a.msi"
"$root/tools/release/make-msi.sh" "$exe" "$version" "$work/again.msi"
"$root/tools/release/make-msi.sh" "$exe" "$next" "$work/next.msi"

fail=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok      $1: $3"; else printf 'FAILED  %s:\n  expected %q\n  found    %q\n' "$1" "$2" "$3"; fail=1; fi
}
rows() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }  # the table's rows, tab-separated
property() { rows "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }

expect "ProductVersion" "$version" "$(property "$work/a.msi" ProductVersion)"
expect "next ProductVersion" "$next" "$(property "$work/next.msi" ProductVersion)"
expect "UpgradeCode" "$upgrade_code" "$(property "$work/a.msi" UpgradeCode)"
expect "UpgradeCode of the next version" "$upgrade_code" "$(property "$work/next.msi" UpgradeCode)"
expect "ALLUSERS (per machine)" 1 "$(property "$work/a.msi" ALLUSERS)"
words=$(msiinfo suminfo "$work/a.msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
expect "summary word count: no per-user install (bit 8 clear)" 0 "$(( ${words:-8} & 8 ))"
expect "platform" "Intel;1033" "$(msiinfo suminfo "$work/a.msi" | sed -n 's/^Template: //p')"
expect "same version, same product code" "$(property "$work/a.msi" ProductCode)" "$(property "$work/again.msi" ProductCode)"
if [ "$(property "$work/a.msi" ProductCode)" = "$(property "$work/next.msi" ProductCode)" ]; then
  echo "FAILED  the next version has the same product code"; fail=1
else
  echo "ok      the next version has a product code of its own"
fi

expect "File table" "VeskelTray.exe" "$(rows "$work/a.msi" File | cut -f3)"
expect "the file's component and folder" "VeskelTray.exe INSTALLDIR" \
  "$(rows "$work/a.msi" Component | awk -F'\t' '{ print $1, $3 }')"
expect "INSTALLDIR" "INSTALLDIR ProgramFilesFolder Veskel" \
  "$(rows "$work/a.msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" { print $1, $2, $3 }')"
for table in Shortcut Registry ServiceInstall ServiceControl CustomAction CreateFolder RemoveFile \
             IniFile Environment MoveFile DuplicateFile Class Extension TypeLib; do
  if msiinfo tables "$work/a.msi" | grep -qx "$table"; then
    expect "rows of $table" "" "$(rows "$work/a.msi" "$table")"
  fi
done
# The major upgrade: every older version of the UpgradeCode is removed, newer ones are detected
# and stop the install; RemoveExistingProducts runs.
expect "Upgrade table" \
  "$upgrade_code  $version  1 WIX_UPGRADE_DETECTED|$upgrade_code $version   2 WIX_DOWNGRADE_DETECTED" \
  "$(rows "$work/a.msi" Upgrade | awk -F'\t' '{ print $1, $2, $3, $4, $5, $7 }' | paste -sd'|')"
expect "RemoveExistingProducts scheduled" 1 \
  "$(rows "$work/a.msi" InstallExecuteSequence | grep -c '^RemoveExistingProducts' || true)"
expect "a newer version stops the install" "NOT WIX_DOWNGRADE_DETECTED" "$(rows "$work/a.msi" LaunchCondition | cut -f1)"
exit $fail
