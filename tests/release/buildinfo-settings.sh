#!/usr/bin/env bash
# BUILDINFO names every setting that changes the release's bytes: a release made from this
# build with another publisher (the build's release.env copied with VESKEL_PUBLISHER changed,
# as `cmake -DVESKEL_PUBLISHER=...` would write it) says that publisher in its BUILDINFO, in
# the folder and in the zip, where the MSI's Manufacturer has it too; its BUILDINFO differs from
# the default release's (unsigned-release.sh) in that line alone. Both name the display name,
# the links and the versions of cmake, python, wixl, msitools and libgcab as the tools give them.
#
#   buildinfo-settings.sh WIN32-BUILD-DIR DEFAULT-RELEASE-DIR
set -euo pipefail

build=$1 default=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-buildinfo.XXXXXX")
trap 'rm -rf "$work"' EXIT
publisher="Acme Test Publisher"

mkdir -p "$work/build/generated"
sed "s/^VESKEL_PUBLISHER=.*/VESKEL_PUBLISHER='$publisher'/" "$build/generated/release.env" \
  >"$work/build/generated/release.env"
env -u VESKEL_SIGN_PFX -u VESKEL_SIGN_PASS_FILE -u VESKEL_SIGN_TIMESTAMP_URL \
  "$root/tools/release/make-release.sh" "$work/build" "$work/release" >"$work/release.log" 2>&1 \
  || { cat "$work/release.log"; echo "FAILED  make-release.sh with another publisher"; exit 1; }

fail=0
report() {  # report WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then printf 'ok      %-46s %s\n' "$1" "$3"
  else printf 'FAILED  %s\n        expected %s\n        found    %s\n' "$1" "$2" "$3"; fail=1; fi
}
# shellcheck source=msi-tables.sh
. "$(dirname "$0")/msi-tables.sh"
setting() { sed -n "s/^$1='\(.*\)'\$/\1/p" "$build/generated/release.env"; }
name=$(cd "$work/release" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||')
field() { sed -n "s/^$2: *//p" "$1"; }
changed=$work/release/$name/BUILDINFO
mkdir "$work/unzipped"
(cd "$work/unzipped" && /usr/bin/python3 -m zipfile -e "$work/release/$name.zip" .)

report "the publisher in BUILDINFO" "$publisher" "$(field "$changed" publisher)"
report "the publisher in the zip's BUILDINFO" "$publisher" "$(field "$work/unzipped/$name/BUILDINFO" publisher)"
report "the MSI's Manufacturer" "$publisher" "$(property "$work/release/$name.msi" Manufacturer)"
report "the default release's publisher" "$(setting VESKEL_PUBLISHER)" "$(field "$default/$name/BUILDINFO" publisher)"
report "the two BUILDINFOs differ in" "publisher" \
  "$(diff "$default/$name/BUILDINFO" "$changed" | sed -n 's/^[<>] \([^:]*\):.*/\1/p' | sort -u | paste -sd' ')"

for info in "$changed" "$default/$name/BUILDINFO"; do
  report "display name" "$(setting VESKEL_PRODUCT_NAME)" "$(field "$info" 'display name')"
  report "help link" "$(setting VESKEL_HELP_URL)" "$(field "$info" 'help link')"
  report "about link" "$(setting VESKEL_ABOUT_URL)" "$(field "$info" 'about link')"
  report "cmake" "$("$(setting VESKEL_CMAKE)" --version | head -n 1)" "$(field "$info" cmake | sed 's/ (Debian.*//')"
  report "python" "$(/usr/bin/python3 --version)" "$(field "$info" python | sed 's/ (Debian.*//')"
  report "wixl" "wixl $(wixl --version)" "$(field "$info" wixl | sed 's/ (Debian.*//')"
  report "msitools" "msitools $(msiinfo --version | head -n 1 | sed 's/.* version //'), its libmsi" "$(field "$info" msitools | sed 's/ (Debian.*//')"
  report "libgcab's Debian package" "libgcab-1.0-0 $(dpkg-query -W -f '${Version}' libgcab-1.0-0)" \
    "$(field "$info" libgcab | sed -n 's/.*(Debian \(libgcab[^:]*\)\(:[a-z0-9]*\)\? \(.*\))$/\1 \3/p')"
done
exit $fail
