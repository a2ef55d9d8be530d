#!/usr/bin/env bash
# Writes BUILDINFO, what a release is and how it was made, on stdout:
#
#   buildinfo.sh VERSION COMMIT EPOCH COMPILER LINKER MSI-NAME FOLDER
#
# The version, the commit, the source's time (EPOCH, Unix seconds), the build's settings that
# change the bytes, as make-msi.sh uses them (VESKEL_PRODUCT_NAME, VESKEL_PUBLISHER,
# VESKEL_HELP_URL and VESKEL_ABOUT_URL from the environment; the display name is in the exe
# too), the versions of the tools that made it (cmake, given as VESKEL_CMAKE, the path of the
# cmake that configured the build; the compiler, the linker, the mingw-w64 run time; python,
# which makes the zip, the icon and the MSI's codes and summary; wixl with the msitools library
# and libgcab it writes the MSI and its cabinet with; osslsigncode), each with its Debian
# package where dpkg knows it, and the signature of each exe in FOLDER and of the MSI. The MSI
# is signed after BUILDINFO is zipped, with the exes' certificate when there is one
# (tools/release/sign.sh): its line says what it will carry, and make-release.sh checks it
# against the signed MSI. Nothing here depends on the build's folder or the clock, so an
# unsigned release stays reproducible.
set -euo pipefail

[ $# -eq 7 ] || { echo "usage: buildinfo.sh VERSION COMMIT EPOCH COMPILER LINKER MSI-NAME FOLDER" >&2; exit 2; }
version=$1 commit=$2 epoch=$3 compiler=$4 linker=$5 msi=$6 folder=$7
here=$(cd "$(dirname "$0")" && pwd)

package_of() {  # package_of PATH -> " (Debian PACKAGE VERSION)", or nothing
  local path package
  path=$(readlink -f "$1" 2>/dev/null) || return 0
  package=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1) || return 0
  [ -n "$package" ] || return 0
  printf ' (Debian %s %s)' "$package" "$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)"
}
tool() {  # tool NAME VERSION-LINE PATH
  printf '%-22s %s%s\n' "$1:" "$2" "$(package_of "$3")"
}

printf '%-22s %s\n' "version:" "$version"
printf '%-22s %s\n' "commit:" "$commit"
printf '%-22s %s (SOURCE_DATE_EPOCH=%s)\n' "source time:" "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')" "$epoch"
for setting in VESKEL_PRODUCT_NAME VESKEL_PUBLISHER VESKEL_HELP_URL VESKEL_ABOUT_URL VESKEL_CMAKE; do
  [ -n "${!setting:-}" ] || { echo "buildinfo: $setting is not set" >&2; exit 1; }
done
printf '%-22s %s\n' "display name:" "$VESKEL_PRODUCT_NAME"
printf '%-22s %s\n' "publisher:" "$VESKEL_PUBLISHER"
printf '%-22s %s\n' "help link:" "$VESKEL_HELP_URL"
printf '%-22s %s\n' "about link:" "$VESKEL_ABOUT_URL"
# The shared library NAME that PROGRAM loads, as the dynamic linker finds it.
library_of() { ldd "$1" 2>/dev/null | awk -v name="$2" 'index($1, name) == 1 { print $3; exit }'; }
tool cmake "$("$VESKEL_CMAKE" --version | head -n 1)" "$VESKEL_CMAKE"
tool gcc "$("$compiler" --version | head -n 1)" "$(command -v "$compiler")"
tool binutils "$("$linker" --version | head -n 1)" "$(command -v "$linker")"
tool mingw-w64 "run time and import libraries" "$("$compiler" -print-file-name=libmingw32.a)"
tool python "$(/usr/bin/python3 --version 2>&1)" /usr/bin/python3
wixl=$(command -v wixl)
libgcab=$(library_of "$wixl" libgcab)
tool wixl "wixl $(wixl --version)" "$wixl"
tool msitools "msitools $(msiinfo --version 2>&1 | head -n 1 | sed 's/.* version //'), its libmsi" "$(library_of "$wixl" libmsi)"
tool libgcab "$(basename "$libgcab")" "$libgcab"
tool osslsigncode "$(osslsigncode --version 2>&1 | head -n 1 | sed 's/, using:$//')" "$(command -v osslsigncode)"

exe_signature=unsigned
for exe in "$folder"/*.exe; do
  [ -f "$exe" ] || continue
  line=$("$here/signature.sh" "$exe")
  [ "$(basename "$exe")" != VeskelTray.exe ] || exe_signature=$line
  printf '%-22s %s\n' "$(basename "$exe"):" "$line"
done
[ -n "${VESKEL_SIGN_PFX:-}" ] || exe_signature=unsigned
printf '%-22s %s\n' "$msi:" "$exe_signature"
