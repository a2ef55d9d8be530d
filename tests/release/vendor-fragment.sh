#!/usr/bin/env bash
# The WiX fragment a vendor includes (tools/release/VeskelTray.wxs, shipped in the release): a
# small vendor product made with wixl, with a file of its own in C:\Program Files\Acme Access\
# and the fragment's group in its folder Helper\ below, installs the program there and removes
# it again, beside our own MSI, in either order, under Wine's msiexec in the prefix it is given
# (a copy: prefix-copy.sh). The fragment's components are other components than ours (their
# GUIDs follow the folder), so removing one product never takes the other's files nor leaves
# its own behind; a second vendor's folder gets GUIDs of its own, the same folder the same ones.
# No command line moves the program out of the vendor's folder: the fragment's folder, the
# vendor's above it and Program Files are private properties, and VESKELTRAYDIR (the public
# Id the fragment once had) is nothing now; each, given as C:\users\Public\vv\, leaves the
# install as it is without one. The fragment's files carry their long names alone (wixl writes
# no short name; WiX 3 would add its own).
#
#   vendor-fragment.sh VESKELTRAY.exe VERSION
# Runs inside tools/wine-session; needs the settings make-msi.sh reads.
set -euo pipefail

program=$1 version=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-vendor.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The release's files as a vendor gets them, and the vendor's product beside the fragment.
mkdir "$work/release"
cp "$program" "$work/release/VeskelTray.exe"
cp "$root/tools/release/VeskelTray.wxs" "$work/release/"
"$root/tools/release/license-files.sh" "$work/release"
echo "the vendor's service" >"$work/release/service.txt"
cat >"$work/release/vendor.wxs" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$(var.ProductCode)" Name="Acme Access" Language="1033" Version="2.3.4"
           Manufacturer="Acme" UpgradeCode="1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="acme.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="AcmeFolder" Name="$(var.Folder)">
          <Component Id="Service" Guid="$(var.ServiceGuid)">
            <File Id="service.txt" Name="service.txt" Source="service.txt" KeyPath="yes"/>
          </Component>
          <Directory Id="VeskelTrayFolder" Name="Helper"/>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Service" Level="1">
      <ComponentRef Id="Service"/>
      <ComponentGroupRef Id="VeskelTray"/>
    </Feature>
  </Product>
</Wix>
EOF
vendor_msi() {  # vendor_msi OUT FOLDER PRODUCT-CODE SERVICE-GUID
  (cd "$work/release" && wixl -a x86 -o "$1" -D Folder="$2" -D ProductCode="$3" -D ServiceGuid="$4" \
    vendor.wxs VeskelTray.wxs)
}
vendor_msi "$work/acme.msi" "Acme Access" 0F2D4C6E-8A1B-4C3D-9E5F-7A6B8C9D0E1F 7B1E0C55-2D3A-4F68-9B0C-5E4D3C2B1A09
vendor_msi "$work/acme-again.msi" "Acme Access" 0F2D4C6E-8A1B-4C3D-9E5F-7A6B8C9D0E1F 7B1E0C55-2D3A-4F68-9B0C-5E4D3C2B1A09
vendor_msi "$work/other.msi" "Other Vendor" 9E8D7C6B-5A49-4382-9170-6F5E4D3C2B1A 2C3D4E5F-6A7B-4C8D-9E0F-1A2B3C4D5E6F
"$root/tools/release/make-msi.sh" "$program" "$version" "$work/ours.msi"

fail=0
report() {  # report WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then printf 'ok      %-44s %s\n' "$1" "$3"
  else printf 'FAILED  %s\n        expected %s\n        found    %s\n' "$1" "$2" "$3"; fail=1; fi
}
# shellcheck source=msi-tables.sh
. "$(dirname "$0")/msi-tables.sh"
# "FILE-NAME GUID" of each component of the fragment (those of the group's files).
guids() { rows "$1" Component | awk -F'\t' '$3 != "AcmeFolder" && $3 != "INSTALLDIR" { print $1, $2 }' | sort; }
exe_guid() { rows "$1" Component | awk -F'\t' '$6 == "VeskelTray.exe" { print $2 }'; }
report "the group's components" "VeskelTray.LICENSE VeskelTray.NOTICES VeskelTray.exe" \
  "$(guids "$work/acme.msi" | cut -d' ' -f1 | paste -sd' ')"
report "the same folder, the same GUIDs" "$(guids "$work/acme.msi" | paste -sd' ')" \
  "$(guids "$work/acme-again.msi" | paste -sd' ')"
report "another vendor's folder, GUIDs of its own" "shared: none" \
  "shared: $(comm -12 <(guids "$work/acme.msi" | cut -d' ' -f2 | sort) <(guids "$work/other.msi" | cut -d' ' -f2 | sort) | paste -sd' ' | sed 's/^$/none/')"
report "the fragment's file names, long alone" "VeskelTray-LICENSE VeskelTray-THIRD-PARTY-NOTICES VeskelTray.exe" \
  "$(rows "$work/acme.msi" File | awk -F'\t' '$2 ~ /^VeskelTray\./ { print $3 }' | sort | paste -sd' ')"
report "the vendor's exe component is not ours" yes "$( [ "$(exe_guid "$work/acme.msi")" != "$(exe_guid "$work/ours.msi")" ] && echo yes || echo no)"

# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
programs="$WINEPREFIX/drive_c/Program Files"
# What lies in our folder and the vendor's, checked against the files they must hold.
state() {
  local ours=absent vendor=absent
  if [ -d "$programs/Veskel" ]; then
    [ "$(cd "$programs/Veskel" && find . -mindepth 1 | sort | paste -sd' ')" = "./LICENSE ./THIRD-PARTY-NOTICES ./VeskelTray.exe" ] &&
      cmp -s "$programs/Veskel/VeskelTray.exe" "$program" && ours=whole || ours="$(cd "$programs/Veskel" && find . -mindepth 1 | sort | paste -sd' ')"
  fi
  if [ -d "$programs/Acme Access" ]; then
    [ "$(cd "$programs/Acme Access" && find . -mindepth 1 | sort | paste -sd' ')" = \
      "./Helper ./Helper/VeskelTray-LICENSE ./Helper/VeskelTray-THIRD-PARTY-NOTICES ./Helper/VeskelTray.exe ./service.txt" ] &&
      cmp -s "$programs/Acme Access/Helper/VeskelTray.exe" "$program" &&
      cmp -s "$programs/Acme Access/Helper/VeskelTray-LICENSE" "$work/release/LICENSE" &&
      cmp -s "$programs/Acme Access/Helper/VeskelTray-THIRD-PARTY-NOTICES" "$work/release/THIRD-PARTY-NOTICES" &&
      vendor=whole || vendor="$(cd "$programs/Acme Access" && find . -mindepth 1 | sort | paste -sd' ')"
  fi
  [ ! -e "$WINEPREFIX/drive_c/users/Public/vv" ] || vendor="$vendor; C:\\users\\Public\\vv holds: $(cd "$WINEPREFIX/drive_c/users/Public/vv" && find . -mindepth 1 | sort | paste -sd' ')"
  echo "ours: $ours; vendor's: $vendor"
}
step() {  # step WHAT /i|/x PACKAGE EXPECTED-STATE [PROPERTY=VALUE...]
  local status=0 what=$1 action=$2 package=$3 expected=$4
  shift 4
  "$root/tools/wine-run" msiexec "$action" "$(wine_host_to_windows "$work/$package.msi")" /qn "$@" </dev/null >/dev/null 2>&1 || status=$?
  report "$what" "exit 0, $expected" "exit $status, $(state)"
}
report "before" "ours: absent; vendor's: absent" "$(state)"
step "our MSI" /i ours "ours: whole; vendor's: absent"
step "the vendor's beside it" /i acme "ours: whole; vendor's: whole"
step "the vendor's removed" /x acme "ours: whole; vendor's: absent"
step "the vendor's again" /i acme "ours: whole; vendor's: whole"
step "ours removed" /x ours "ours: absent; vendor's: whole"
step "the vendor's removed last" /x acme "ours: absent; vendor's: absent"
# A folder on the command line: every user can write C:\users\Public\vv\.
for property in VESKELTRAYDIR VeskelTrayFolder AcmeFolder ProgramFilesFolder; do
  step "$property= on the command line" /i acme "ours: absent; vendor's: whole" "$property=C:\\users\\Public\\vv\\"
  step "  and removed" /x acme "ours: absent; vendor's: absent"
done
exit $fail
