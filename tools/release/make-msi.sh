#!/usr/bin/env bash
# Builds the program's MSI (product.wxs) from an exe (signed or not) with wixl, reproducibly:
# the same inputs give the same bytes.
#
#   make-msi.sh EXE VERSION OUT.msi
#
# LICENSE and THIRD-PARTY-NOTICES are taken from the exe's folder (a release folder holds
# them); where that folder lacks one, license-files.sh supplies it. Add/Remove Programs shows
# the settings of the build (cmake/release.cmake), which make-release.sh passes from its
# release.env: VESKEL_PRODUCT_NAME, VESKEL_PUBLISHER, VESKEL_HELP_URL and VESKEL_ABOUT_URL,
# all four required. SOURCE_DATE_EPOCH (Unix seconds, default 315532800 = 1980-01-01) is the
# files' time in the cabinet and the summary's created and last-saved times.
#
# The product code and the package code are derived from a digest of every input of the
# package: product.wxs, wixl's version, the variables, the time and the bytes of each file. A
# rebuilt x.y.z with other bytes, or under another name, is then another product, which the
# major upgrade of product.wxs lets replace the installed x.y.z. wixl would pick both codes at
# random and stamp the summary with the clock, which msi-summary.py then overwrites.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: make-msi.sh EXE VERSION OUT.msi" >&2; exit 2; }
exe=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-315532800}
python=/usr/bin/python3
command -v wixl >/dev/null || { echo "make-msi: wixl is missing (./dev setup installs it)" >&2; exit 1; }
for setting in VESKEL_PRODUCT_NAME VESKEL_PUBLISHER VESKEL_HELP_URL VESKEL_ABOUT_URL; do
  value=${!setting:-}
  [ -n "$value" ] || { echo "make-msi: $setting is not set (release.env of the build has it)" >&2; exit 1; }
  # The values go into the XML as they are.
  case "$value" in *[\"\<\>\&]*) echo "make-msi: $setting must not hold \" < > or &: $value" >&2; exit 1 ;; esac
done
# The major upgrade takes every version below the next one: x.y.z+1, or the next minor or
# major version where z or y is at its end (what Windows Installer compares: 255.255.65535).
IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -lt 65535 ]; then above=$major.$minor.$((patch + 1))
elif [ "$minor" -lt 255 ]; then above=$major.$((minor + 1)).0
elif [ "$major" -lt 255 ]; then above=$((major + 1)).0.0
else echo "make-msi: no version above $version for the major upgrade" >&2; exit 1
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/VeskelTray.exe"
for name in LICENSE THIRD-PARTY-NOTICES; do
  [ ! -f "$(dirname "$exe")/$name" ] || cp "$(dirname "$exe")/$name" "$stage/$name"
done
"$here/license-files.sh" "$stage"
"$python" "$here/join-icons.py" "$stage/VeskelTray.ico" \
  "$root"/res/icons/tray16.ico "$root"/res/icons/tray24.ico "$root"/res/icons/tray32.ico "$root"/res/icons/tray48.ico
cp "$here/product.wxs" "$stage/"
touch -d "@$epoch" "$stage"/*  # the cabinet records the files' times

variables=(Version="$version" VersionAbove="$above" ProductName="$VESKEL_PRODUCT_NAME"
  Publisher="$VESKEL_PUBLISHER" HelpUrl="$VESKEL_HELP_URL" AboutUrl="$VESKEL_ABOUT_URL")
# Both codes in the namespace of the fixed UpgradeCode: stable, and never shared between two
# different packages.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$here/product.wxs")
digest=$({
  wixl --version
  printf '%s\n' "${variables[@]}" "epoch=$epoch"
  (cd "$stage" && LC_ALL=C sha256sum -- *)
} | sha256sum | cut -d' ' -f1)
uuid() { "$python" -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' "$upgrade_code" "$1"; }
product_code=$(uuid "product $digest")
package_code=$(uuid "package $digest")

defines=()
for variable in "${variables[@]}"; do defines+=(-D "$variable"); done
# wixl finds the sources relative to the folder it runs in (absolute ones it cannot open).
(cd "$stage" && wixl -a x86 -o out.msi "${defines[@]}" \
  -D ProductCode="$product_code" -D PackageCode="$package_code" product.wxs)
"$python" "$here/msi-summary.py" "$stage/out.msi" "{$package_code}" "$epoch"
mv "$stage/out.msi" "$out"
