#!/usr/bin/env bash
# The figures of docs/release.md against the release made from this build (unsigned-release.sh):
# every file the release holds is named in the page's layout; the exe's size in KiB; the version
# resource's fields (read back from the exe); every GUID in the page is the MSI's UpgradeCode; the
# install folder, the short name, the registry key and its value names, the Add/Remove Programs
# defaults and install location and the refusal's text come from the MSI's tables; the MSI table's
# cases and exit codes are those tests/release/msi-install.sh checks; the component group, the
# folder's Id (private), the file names (long alone) a vendor gets come from the shipped fragment.
#
#   runbook.sh RELEASE-DIR
set -euo pipefail

release=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
doc=$root/docs/release.md
folder=$(cd "$release" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||')
version=${folder#VeskelTray-}
msi=$release/$folder.msi
[ -f "$msi" ] || { echo "runbook: no $folder.msi in the release"; exit 1; }

fail=0
flowed=$(tr '\n' ' ' <"$doc" | tr -s ' ')  # the page with its lines joined
has() {  # has WHAT TEXT: TEXT occurs in the page, as it is (line breaks are blanks)
  if grep -qF -- "$2" <<<"$flowed"; then printf 'ok      %-40s %s\n' "$1" "$2"
  else printf 'FAILED  %-40s not in docs/release.md: %s\n' "$1" "$2"; fail=1; fi
}
# shellcheck source=msi-tables.sh
. "$(dirname "$0")/msi-tables.sh"

# The layout block (the first fenced block) names each file, x.y.z for the version.
layout=$(awk '/^```/ { n++; next } n == 1' "$doc")
for file in $(cd "$release" && find . -type f | sed 's|^\./||' | sort); do
  base=$(basename "$file" | sed "s/$version/x.y.z/")
  if grep -qE "(^|[ ,/])$(sed 's/[.]/[.]/g' <<<"$base")([ ,]|$)" <<<"$layout"; then
    printf 'ok      %-40s %s\n' "the layout names" "$file"
  else
    printf 'FAILED  %-40s %s\n' "the layout does not name" "$file"; fail=1
  fi
done

size=$(stat -c %s "$release/$folder/VeskelTray.exe")
has "the exe's size now" "($(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }') KiB now)"

upgrade=$(property "$msi" UpgradeCode)
has "the UpgradeCode" "\`$upgrade\`"
others=$(grep -oE '\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}' "$doc" | { grep -vxF "$upgrade" || true; } | sort -u | paste -sd' ')
if [ -z "$others" ]; then echo "ok      every GUID in the page is the UpgradeCode"
else echo "FAILED  GUIDs in the page that are not the UpgradeCode: $others"; fail=1; fi
has "the product name" "\"$(property "$msi" ProductName)\""

# The version resource's table, from the release's exe (x.y.z for the version, the publisher as
# the default's example).
exe=$release/$folder/VeskelTray.exe
strings=$(/usr/bin/python3 "$root/tests/release/pe-check.py" - "$exe" --print-version-strings)
field() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' <<<"$strings"; }
for name in FileDescription ProductName OriginalFilename LegalCopyright; do
  [ -n "$(field "$name")" ] || { echo "FAILED  the exe's version resource has no $name"; fail=1; continue; }
  has "the version resource's $name" "| \`$name\` | \`$(field "$name")\`"
done
has "the version resource's CompanyName" "| \`CompanyName\` | the publisher setting (\`$(field CompanyName)\` by default)"
for name in FileVersion ProductVersion; do
  [ "$(field "$name")" = "$version.0" ] || { echo "FAILED  $name $(field "$name"), not $version.0"; fail=1; }
done
has "the version resource's versions" "| \`FileVersion\`, \`ProductVersion\` | \`x.y.z.0\`"
has "the file-version detection" "\`VeskelTray.exe\`, detection method \"String (version)\""
has "the AppLocker product name" "\"$(field ProductName | tr '[:lower:]' '[:upper:]')\""
has "the AppLocker file name" "\"$(field OriginalFilename | tr '[:lower:]' '[:upper:]')\""

# The folder: INSTALLDIR's name under ProgramFilesFolder.
dir=$(rows "$msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" && $2 == "ProgramFilesFolder" { print $3 }')
has "the install folder" "\`C:\\Program Files\\$dir\\\`"
has "the install folder on 64-bit Windows" "\`C:\\Program Files (x86)\\$dir\\\`"
short=$(rows "$msi" File | awk -F'\t' '$3 ~ /\|VeskelTray\.exe$/ { sub(/\|.*/, "", $3); print $3 }')
has "the exe's short name" "short name \`$short\`"
# The detection key (root 2: HKLM) and its values.
key=$(rows "$msi" Registry | awk -F'\t' '$2 == 2 { print $3 }' | sort -u)
[ "$(wc -l <<<"$key")" -eq 1 ] || { echo "FAILED  the MSI writes more than one key: $key"; fail=1; }
has "the detection key" "\`HKLM\\$key\`"
has "the detection key on 64-bit Windows" "\`HKLM\\${key/SOFTWARE\\/SOFTWARE\\WOW6432Node\\}\`"
has "the detection key for Intune" "\`HKEY_LOCAL_MACHINE\\$key\`"
for value in $(rows "$msi" Registry | awk -F'\t' '$2 == 2 { print $4 }' | sort); do
  has "a detection value" "| \`$value\` |"
done
has "the default publisher" "\`$(property "$msi" Manufacturer)\`"
has "the default help link" "\`$(property "$msi" ARPHELPLINK)\`"
has "the default about link" "\`$(property "$msi" ARPURLINFOABOUT)\`"
downgrade=$(rows "$msi" LaunchCondition | awk -F'\t' '$1 == "NOT WIX_DOWNGRADE_DETECTED" { print $2 }')
has "the downgrade's message" "\"${downgrade//\[ProductName\]/$(property "$msi" ProductName)}\""

# The MSI table: each case of msi-install.sh's own table, with the exit code its row checks,
# is a row of the page's table, and the page's table has no other.
install_test=$root/tests/release/msi-install.sh
cases=$(sed -n 's/^#   \([a-zA-Z][^0-9]*[^ 0-9]\) \+\([0-9]\+\) .*/\1|\2/p' "$install_test")
while IFS='|' read -r name code; do
  grep -qF "row '$name' $code " "$install_test" || { echo "FAILED  msi-install.sh has no row '$name' $code"; fail=1; }
  has "the MSI table's row" "| $name | $code |"
done <<<"$cases"
doc_cases=$(awk '/^\| Case \| Exit code under Wine/ { on = 1; next } on && /^\|---/ { next } on && /^\|/ { n++ } on && !/^\|/ { on = 0 } END { print n + 0 }' "$doc")
if [ "$doc_cases" -eq "$(wc -l <<<"$cases")" ]; then echo "ok      the MSI table has msi-install.sh's $doc_cases cases"
else echo "FAILED  the MSI table has $doc_cases rows, msi-install.sh $(wc -l <<<"$cases") cases"; fail=1; fi
# The repair command is the one msi-install.sh runs.
repair=$(sed -n 's/^ *\/i newer \(REINSTALL=[^ ]* REINSTALLMODE=[^ ]*\)$/\1/p' "$install_test")
[ -n "$repair" ] || { echo "FAILED  msi-install.sh has no REINSTALL row"; fail=1; }
has "the repair command" "msiexec /i VeskelTray-x.y.z.msi $repair /qn"
# The install location in Add/Remove Programs is the folder.
has "the install location" "\`ARPINSTALLLOCATION\`, the folder: \`InstallLocation\` = \`C:\\Program Files\\$dir\\\`"
[ "$(rows "$msi" CustomAction | awk -F'\t' '$3 == "ARPINSTALLLOCATION" { print $4 }')" = "[INSTALLDIR]" ] \
  && echo "ok      the MSI sets ARPINSTALLLOCATION to [INSTALLDIR]" \
  || { echo "FAILED  the MSI does not set ARPINSTALLLOCATION to [INSTALLDIR]"; fail=1; }

# The detection rules in their order, each with what it reports while a restart is pending.
rule=0
for name in "MSI product code with version" "The file version" "The registry value" "The file's hash"; do
  rule=$((rule + 1))
  has "detection rule $rule" "$rule. **$name.**"
done
for name in "product code with version" "file version" "registry value" "hash"; do
  has "while a restart is pending" "| $name | "
done

# What a vendor gets: the fragment's group, the folder it installs into, its file names.
fragment=$release/$folder/VeskelTray.wxs
[ -f "$fragment" ] || { echo "FAILED  the release has no VeskelTray.wxs"; exit 1; }
group=$(sed -n 's/.*<ComponentGroup Id="\([^"]*\)".*/\1/p' "$fragment")
[ "$(wc -l <<<"$group")" -eq 1 ] || { echo "FAILED  the fragment holds other than one component group: $group"; fail=1; }
has "the fragment's component group" "<ComponentGroupRef Id=\"$group\"/>"
has "the fragment's folder" "<Directory Id=\"$(sed -n 's/.*<DirectoryRef Id="\([^"]*\)".*/\1/p' "$fragment")\""
for name in $(sed -n 's/.*<File [^>]*Name="\([^"]*\)".*/\1/p' "$fragment"); do
  has "a file of the fragment" "\`$name\`"
done
# The fragment's folder is a private property (lower-case letters), which no command line sets.
fragment_dir=$(sed -n 's/.*<DirectoryRef Id="\([^"]*\)".*/\1/p' "$fragment")
if [[ "$fragment_dir" =~ [a-z] ]]; then echo "ok      the fragment's folder is private          $fragment_dir"
else echo "FAILED  the fragment's folder $fragment_dir is a public property: a command line sets it"; fail=1; fi
has "the fragment's private folder" "\`$fragment_dir\` has lower-case letters"
# No short name in the fragment's files (docs/release.md says so).
if grep -qE '<File [^>]*(ShortName=|Name="[^"]*\|)' "$fragment"; then echo "FAILED  the fragment gives short names"; fail=1
else echo "ok      the fragment's files carry long names alone"; fi
has "the fragment's long names" "The fragment's \`File\` entries give the long names alone"
exit $fail
