#!/usr/bin/env bash
# Puts a release together from a configured and built win32 build:
#
#   make-release.sh WIN32-BUILD-DIR OUT-DIR
#
# OUT-DIR (emptied first) gets VeskelTray-VERSION/ with the program, service-sim.exe and
# reference-service.exe with their READMEs (service-sim-README.md, reference-service-README.md),
# protocol.md, the client library's headers, library and example when the build has them, and
# SHA256SUMS of those files; VeskelTray-VERSION.zip of that folder; VeskelTray-VERSION.msi; and
# SHA256SUMS of the zip and the MSI. The version and the files come from the build's
# generated/release.env. With VESKEL_SIGN_PFX the exes are signed before they are hashed,
# zipped and packed, and the MSI after it is built (sign.sh). Times in the zip and the MSI are
# SOURCE_DATE_EPOCH, by default the time of the source's last commit.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: make-release.sh WIN32-BUILD-DIR OUT-DIR" >&2; exit 2; }
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
env_file=$build/generated/release.env
[ -f "$env_file" ] || { echo "make-release: no $env_file (configure the win32 build first)" >&2; exit 1; }

# KEY='VALUE' lines, read as data.
setting() { sed -n "s/^$1='\(.*\)'\$/\1/p" "$env_file"; }
version=$(setting VESKEL_VERSION)
export VESKEL_PRODUCT_NAME
VESKEL_PRODUCT_NAME=$(setting VESKEL_PRODUCT_NAME)
client_library=$(setting VESKEL_CLIENT_LIBRARY)
read -r -a client_headers <<<"$(setting VESKEL_CLIENT_HEADERS)"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

name=VeskelTray-$version
stage=$out/$name
rm -rf "$out"
mkdir -p "$stage"
cp "$(setting VESKEL_PROGRAM)" "$(setting VESKEL_SERVICE_SIM)" "$(setting VESKEL_REFERENCE_SERVICE)" \
  "$root/docs/protocol.md" "$stage/"
cp "$root/tools/service-sim/README.md" "$stage/service-sim-README.md"
cp "$root/tools/reference-service/README.md" "$stage/reference-service-README.md"
if [ -n "$client_library" ]; then
  cp "$client_library" "${client_headers[@]}" "$root/client/example_round_trip.c" "$stage/"
else
  echo "make-release: the build has no client library (target veskel_client): left out"
fi
"$here/sign.sh" "$stage/VeskelTray.exe" "$stage/service-sim.exe" "$stage/reference-service.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
(cd "$stage" && LC_ALL=C sha256sum -- * > SHA256SUMS)
touch -d "@$SOURCE_DATE_EPOCH" "$stage/SHA256SUMS"

/usr/bin/python3 "$here/zip-folder.py" "$out/$name.zip" "$stage" "$name"
"$here/make-msi.sh" "$stage/VeskelTray.exe" "$version" "$out/$name.msi"
"$here/sign.sh" "$out/$name.msi"
(cd "$out" && sha256sum -- "$name.zip" "$name.msi" > SHA256SUMS)
echo "make-release: $out"
(cd "$out" && find . -type f -printf '    %10s  %P\n' | sort -k2)
