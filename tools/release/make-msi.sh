#!/usr/bin/env bash
# Builds the program's MSI from an exe (signed or not) with wixl, reproducibly: the same exe,
# version and SOURCE_DATE_EPOCH give the same bytes.
#
#   make-msi.sh EXE VERSION OUT.msi
#
# SOURCE_DATE_EPOCH (Unix seconds, default 315532800 = 1980-01-01) is the file's time in the
# cabinet and the summary's created and last-saved times. The product code is derived from the
# version (each version one product, as a major upgrade needs), the package code from the
# version and the exe's bytes; wixl would pick both at random and stamp the summary with the
# clock, which msi-summary.py then overwrites.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: make-msi.sh EXE VERSION OUT.msi" >&2; exit 2; }
exe=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
epoch=${SOURCE_DATE_EPOCH:-315532800}
python=/usr/bin/python3
command -v wixl >/dev/null || { echo "make-msi: wixl is missing (./dev setup installs it)" >&2; exit 1; }

# Both codes in the namespace of the fixed UpgradeCode: stable, and never shared between two
# different packages.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$here/VeskelTray.wxs")
exe_hash=$(sha256sum "$exe" | cut -d' ' -f1)
uuid() { "$python" -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' "$upgrade_code" "$1"; }
product_code=$(uuid "product $version")
package_code=$(uuid "package $version $exe_hash")

stage=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/VeskelTray.exe"
touch -d "@$epoch" "$stage/VeskelTray.exe"  # the cabinet records the file's time
cp "$here/VeskelTray.wxs" "$stage/"
# wixl finds the sources relative to the folder it runs in (absolute ones it cannot open).
(cd "$stage" && wixl -a x86 -o out.msi \
  -D Version="$version" -D ProductCode="$product_code" -D PackageCode="$package_code" \
  -D ProductName="${VESKEL_PRODUCT_NAME:-Veskel Credential Helper}" -D Exe=VeskelTray.exe \
  VeskelTray.wxs)
"$python" "$here/msi-summary.py" "$stage/out.msi" "{$package_code}" "$epoch"
mv "$stage/out.msi" "$out"
