#!/usr/bin/env bash
# What the MSI holds, read back with msiinfo: the project's version and a fixed UpgradeCode; per
# machine; VeskelTray.exe (with its short name), LICENSE and THIRD-PARTY-NOTICES into
# [ProgramFilesFolder]Veskel\, a folder the command line may not move; the detection values
# under HKLM\SOFTWARE\Veskel\VeskelTray, and nothing else (no shortcut, service, code of a custom
# action or folder of its own); Add/Remove Programs' publisher, links and icon, its install
# location (the one custom action: a property set once the folders are resolved), no modify,
# no repair;
# a major upgrade of every version up to this one, this one included, that removes the old
# product before the files go in, and a refusal of newer ones. The product code is derived
# from every input: the same inputs give the same codes, and other bytes, another name or the
# next version another product.
#
#   msi-contents.sh EXE VERSION NEXT-VERSION
# Needs the settings make-msi.sh reads (VESKEL_PRODUCT_NAME, VESKEL_PUBLISHER, VESKEL_HELP_URL,
# VESKEL_ABOUT_URL).
set -euo pipefail

exe=$1 version=$2 next=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
upgrade_code='{6B0E4A37-5C1D-4F8E-9A62-2D7F3B91C845}'  # fixed for ever: upgrades find it
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi-contents.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/other-bytes"
cp "$exe" "$work/other-bytes/VeskelTray.exe"
printf 'x' >>"$work/other-bytes/VeskelTray.exe"
"$root/tools/release/make-msi.sh" "$exe" "$version" "$work/a.msi"
"$root/tools/release/make-msi.sh" "$exe" "$version" "$work/again.msi"
"$root/tools/release/make-msi.sh" "$exe" "$next" "$work/next.msi"
"$root/tools/release/make-msi.sh" "$work/other-bytes/VeskelTray.exe" "$version" "$work/other-bytes.msi"
VESKEL_PRODUCT_NAME="Another Name" "$root/tools/release/make-msi.sh" "$exe" "$version" "$work/other-name.msi"
"$root/tools/release/make-msi.sh" "$exe" 1.2.65535 "$work/end-of-patch.msi"

fail=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok      $1: $3"; else printf 'FAILED  %s:\n  expected %q\n  found    %q\n' "$1" "$2" "$3"; fail=1; fi
}
# shellcheck source=msi-tables.sh
. "$(dirname "$0")/msi-tables.sh"

expect "ProductVersion" "$version" "$(property "$work/a.msi" ProductVersion)"
expect "next ProductVersion" "$next" "$(property "$work/next.msi" ProductVersion)"
expect "UpgradeCode" "$upgrade_code" "$(property "$work/a.msi" UpgradeCode)"
expect "UpgradeCode of the next version" "$upgrade_code" "$(property "$work/next.msi" UpgradeCode)"
expect "ALLUSERS (per machine)" 1 "$(property "$work/a.msi" ALLUSERS)"
words=$(msiinfo suminfo "$work/a.msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
expect "summary word count: no per-user install (bit 8 clear)" 0 "$(( ${words:-8} & 8 ))"
expect "platform" "Intel;1033" "$(msiinfo suminfo "$work/a.msi" | sed -n 's/^Template: //p')"
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
expect "the same inputs, the same product code" "$(property "$work/a.msi" ProductCode)" "$(property "$work/again.msi" ProductCode)"
expect "the same inputs, the same package code" "$(package_code "$work/a.msi")" "$(package_code "$work/again.msi")"
for other in next other-bytes other-name; do
  if [ "$(property "$work/a.msi" ProductCode)" = "$(property "$work/$other.msi" ProductCode)" ] ||
     [ "$(package_code "$work/a.msi")" = "$(package_code "$work/$other.msi")" ]; then
    echo "FAILED  $other.msi has the product or package code of a.msi"; fail=1
  else
    echo "ok      $other.msi has a product code and a package code of its own"
  fi
done

expect "File table (short|long names)" \
  "LICENSE LICENSE|NOTICES|THIRD-PARTY-NOTICES THIRD_PARTY_NOTICES|VESKTRAY.EXE|VeskelTray.exe VeskelTray.exe" \
  "$(rows "$work/a.msi" File | awk -F'\t' '{ print $3, $2 }' | sort | paste -sd'|')"
expect "the components' folder and key paths" \
  "Detection INSTALLDIR 4|LICENSE INSTALLDIR 0 LICENSE|THIRD_PARTY_NOTICES INSTALLDIR 0 THIRD_PARTY_NOTICES|VeskelTray.exe INSTALLDIR 0 VeskelTray.exe" \
  "$(rows "$work/a.msi" Component | awk -F'\t' '{ k = ($4 == 4 ? "" : " " $6); print $1, $3, $4 k }' | sort | paste -sd'|')"
expect "INSTALLDIR" "INSTALLDIR ProgramFilesFolder Veskel" \
  "$(rows "$work/a.msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" { print $1, $2, $3 }')"
# Root 2 is HKEY_LOCAL_MACHINE; the key path of Detection is the InstallPath value.
expect "Registry table" \
  "2 SOFTWARE\\Veskel\\VeskelTray InstallPath [INSTALLDIR] Detection key|2 SOFTWARE\\Veskel\\VeskelTray Version [ProductVersion] Detection" \
  "$(key=$(rows "$work/a.msi" Component | awk -F'\t' '$1 == "Detection" { print $6 }')
     rows "$work/a.msi" Registry | awk -F'\t' -v key="$key" '{ print $2, $3, $4, $5, $6 ($1 == key ? " key" : "") }' | sort | paste -sd'|')"
# Type 51 (a property from formatted text; 2048 is the no-impersonation flag wixl adds, which
# an immediate action ignores), between CostFinalize (1000) and InstallValidate (1400), where
# INSTALLDIR is resolved and RegisterProduct has not yet written the entry.
expect "the one custom action" "SetInstallLocation 51 ARPINSTALLLOCATION [INSTALLDIR]" \
  "$(rows "$work/a.msi" CustomAction | awk -F'\t' '{ print $1, $2 % 2048, $3, $4 }' | paste -sd'|')"
expect "its place in the sequence" "CostFinalize 1000|SetInstallLocation 1001|InstallValidate 1400" \
  "$(rows "$work/a.msi" InstallExecuteSequence | awk -F'\t' '$1 ~ /^(CostFinalize|SetInstallLocation|InstallValidate)$/ { print $1, $3 }' | sort -k2 -n | paste -sd'|')"
for table in Shortcut ServiceInstall ServiceControl CreateFolder RemoveFile \
             IniFile Environment MoveFile DuplicateFile Class Extension TypeLib; do
  if msiinfo tables "$work/a.msi" | grep -qx "$table"; then
    expect "rows of $table" "" "$(rows "$work/a.msi" "$table")"
  fi
done

# Add/Remove Programs.
expect "Manufacturer (the publisher)" "$VESKEL_PUBLISHER" "$(property "$work/a.msi" Manufacturer)"
expect "ARPHELPLINK" "$VESKEL_HELP_URL" "$(property "$work/a.msi" ARPHELPLINK)"
expect "ARPURLINFOABOUT" "$VESKEL_ABOUT_URL" "$(property "$work/a.msi" ARPURLINFOABOUT)"
expect "ARPNOMODIFY" 1 "$(property "$work/a.msi" ARPNOMODIFY)"
expect "ARPNOREPAIR" 1 "$(property "$work/a.msi" ARPNOREPAIR)"
icon=$(property "$work/a.msi" ARPPRODUCTICON)
expect "ARPPRODUCTICON names an icon of the Icon table" "$icon" "$(rows "$work/a.msi" Icon | cut -f1)"
(cd "$work" && msiinfo extract a.msi "Icon.$icon" >icon.ico) 2>/dev/null || true
expect "the icon's images (the program's four sizes)" "16x16 24x24 32x32 48x48" \
  "$(identify -format '%wx%h ' "$work/icon.ico" 2>/dev/null | sed 's/ $//')"

# The major upgrade: every version from 0.0.0 (included, 256) to the next one (excluded) is
# removed, newer ones (excluded bound, 2: only detected) stop the install.
expect "Upgrade table" \
  "$upgrade_code 0.0.0 $next  256 WIX_UPGRADE_DETECTED|$upgrade_code $version   2 WIX_DOWNGRADE_DETECTED" \
  "$(rows "$work/a.msi" Upgrade | awk -F'\t' '{ print $1, $2, $3, $4, $5, $7 }' | sort -k2,2 | paste -sd'|')"
expect "the bound after a last patch number" "1.3.0" \
  "$(rows "$work/end-of-patch.msi" Upgrade | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $3 }')"
sequence() { rows "$work/a.msi" InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $3 }'; }
expect "RemoveExistingProducts between InstallValidate and InstallInitialize" yes \
  "$( [ "$(sequence InstallValidate)" -lt "$(sequence RemoveExistingProducts)" ] &&
      [ "$(sequence RemoveExistingProducts)" -lt "$(sequence InstallInitialize)" ] && echo yes || echo no)"
expect "launch conditions" "NOT INSTALLDIR|NOT WIX_DOWNGRADE_DETECTED" \
  "$(rows "$work/a.msi" LaunchCondition | cut -f1 | sort | paste -sd'|')"
exit $fail
