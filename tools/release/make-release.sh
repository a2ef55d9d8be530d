#!/usr/bin/env bash
# Puts a release together from a configured and built win32 build:
#
#   make-release.sh WIN32-BUILD-DIR OUT-DIR
#
# OUT-DIR (emptied first) gets VeskelTray-VERSION/ with the program, service-sim.exe and
# reference-service.exe with their READMEs (service-sim-README.md, reference-service-README.md),
# protocol.md and security.md, the client library's headers, library and example when the build
# has them, LICENSE, THIRD-PARTY-NOTICES (checked first against the exes' linker maps), BUILDINFO,
# the WiX fragment VeskelTray.wxs for vendors' installers, and SHA256SUMS of those files;
# VeskelTray-VERSION.zip of that folder; VeskelTray-VERSION-kit.zip, the service team's kit
# (kit-files.sh lists its files), when the build has the client library; VeskelTray-VERSION.msi;
# and SHA256SUMS of the zips and the MSI. Documents link to each other by their places in the
# zip that ships them (stage-files.py). The version and the files come from the build's
# generated/release.env. With VESKEL_SIGN_PFX the exes are signed before they are hashed,
# zipped and packed, and the MSI after it is built (sign.sh). Its last line says what it made
# and whether it is signed.
#
# The commit and the source's time come from git; a tree without git history gives them as
# VESKEL_COMMIT (the commit's full hash) and SOURCE_DATE_EPOCH (its time, Unix seconds), and
# then makes the same bytes. SOURCE_DATE_EPOCH, when set, always wins: it is the time of the
# files in the zip and the MSI.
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
# What the MSI shows in Add/Remove Programs (make-msi.sh).
export VESKEL_PRODUCT_NAME VESKEL_PUBLISHER VESKEL_HELP_URL VESKEL_ABOUT_URL
VESKEL_PRODUCT_NAME=$(setting VESKEL_PRODUCT_NAME)
VESKEL_PUBLISHER=$(setting VESKEL_PUBLISHER)
VESKEL_HELP_URL=$(setting VESKEL_HELP_URL)
VESKEL_ABOUT_URL=$(setting VESKEL_ABOUT_URL)
# The cmake that configured the build (BUILDINFO names its version).
export VESKEL_CMAKE
VESKEL_CMAKE=$(setting VESKEL_CMAKE)
client_library=$(setting VESKEL_CLIENT_LIBRARY)
read -r -a client_headers <<<"$(setting VESKEL_CLIENT_HEADERS)"
no_history() {
  echo "make-release: $root has no git history: give VESKEL_COMMIT (the commit's hash) and SOURCE_DATE_EPOCH (its time)" >&2
  exit 1
}
# The source's own history only: a tree unpacked inside another repository has none.
top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)
[ -n "$top" ] && [ "$(readlink -f "$top")" = "$(readlink -f "$root")" ] || git_dir=none
commit=${VESKEL_COMMIT:-}
if [ -z "$commit" ]; then
  [ "${git_dir:-}" != none ] || no_history
  commit=$(git -C "$root" rev-parse HEAD 2>/dev/null) || no_history
  # A tree that differs from its commit is not that commit's release: BUILDINFO says so.
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] \
    || commit="$commit, with uncommitted changes"
fi
[[ "$commit" =~ ^[0-9a-f]{40}($|,) ]] || { echo "make-release: VESKEL_COMMIT must be a full commit hash, not '$commit'" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  [ "${git_dir:-}" != none ] || no_history
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || no_history
fi
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || { echo "make-release: SOURCE_DATE_EPOCH must be Unix seconds, not '$SOURCE_DATE_EPOCH'" >&2; exit 1; }
export SOURCE_DATE_EPOCH

# What the exes and the kit's stand-in DLL contain must be what the notices name.
link_maps=$(setting VESKEL_LINK_MAPS)
notices=$(/usr/bin/python3 "$here/notices-check.py" "$root/THIRD-PARTY-NOTICES" "$build" \
  "T=$link_maps/VeskelTray.map" "S=$link_maps/service-sim.map" "R=$link_maps/reference-service.map" \
  "W=$link_maps/standin_default.map" "C=$link_maps/windows-check.map" 2>&1) \
  || { echo "$notices" >&2; echo "make-release: THIRD-PARTY-NOTICES does not match the links" >&2; exit 1; }

name=VeskelTray-$version
stage=$out/$name
rm -rf "$out"
mkdir -p "$stage"
cp "$(setting VESKEL_PROGRAM)" "$(setting VESKEL_SERVICE_SIM)" "$(setting VESKEL_REFERENCE_SERVICE)" \
  "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$here/VeskelTray.wxs" "$stage/"
printf '%s\t%s\n' "$root/docs/protocol.md" protocol.md "$root/docs/security.md" security.md \
  "$root/tools/service-sim/README.md" service-sim-README.md \
  "$root/tools/reference-service/README.md" reference-service-README.md \
  | /usr/bin/python3 "$here/stage-files.py" "$root" "$stage"
if [ -n "$client_library" ]; then
  cp "$client_library" "${client_headers[@]}" "$root/client/example_round_trip.c" "$stage/"
else
  echo "make-release: the build has no client library (target veskel_client): left out"
fi
"$here/sign.sh" "$stage/VeskelTray.exe" "$stage/service-sim.exe" "$stage/reference-service.exe"
"$here/buildinfo.sh" "$version" "$commit" "$SOURCE_DATE_EPOCH" "$(setting VESKEL_COMPILER)" \
  "$(setting VESKEL_LINKER)" "$name.msi" "$stage" >"$stage/BUILDINFO"
# seal FOLDER TOP: FOLDER's SHA256SUMS of every file in it (C order, subfolders' too), every
# file at the source's time, then OUT-DIR/TOP.zip of it.
seal() {
  local folder=$1 top=$2 sums
  sums=$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum --)
  printf '%s\n' "$sums" >"$folder/SHA256SUMS"
  find "$folder" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
  /usr/bin/python3 "$here/zip-folder.py" "$out/$top.zip" "$folder" "$top"
}
seal "$stage" "$name"
zips=("$name.zip")
if [ -n "$client_library" ]; then
  kit=$(mktemp -d "${TMPDIR:-/tmp}/veskel-kit.XXXXXX")
  trap 'rm -rf "$kit"' EXIT
  # shellcheck source=kit-files.sh
  . "$here/kit-files.sh"
  kit_files | /usr/bin/python3 "$here/stage-files.py" "$root" "$kit/$name-kit"
  # Its exes: the product folder's, signed above, where that has them; the others signed here.
  while IFS= read -r -d '' exe; do
    if [ -f "$stage/${exe##*/}" ]; then cp "$stage/${exe##*/}" "$exe"; else "$here/sign.sh" "$exe"; fi
  done < <(find "$kit/$name-kit" -name '*.exe' -print0)
  seal "$kit/$name-kit" "$name-kit"
  zips+=("$name-kit.zip")
fi
"$here/make-msi.sh" "$stage/VeskelTray.exe" "$version" "$out/$name.msi"
"$here/sign.sh" "$out/$name.msi"
msi_signature=$("$here/signature.sh" "$out/$name.msi")
promised=$(sed -n "s/^$name\.msi: *//p" "$stage/BUILDINFO")
[ "$msi_signature" = "$promised" ] \
  || { echo "make-release: the MSI is $msi_signature, BUILDINFO says $promised" >&2; exit 1; }
(cd "$out" && sha256sum -- "${zips[@]}" "$name.msi" > SHA256SUMS)
(cd "$out" && find . -type f -printf '    %10s  %P\n' | sort -k2)
# "unsigned", or 'signed by "SUBJECT", with(out) ...' (the exes and the MSI alike).
echo "make-release: made ${zips[*]/%/,} $name.msi and SHA256SUMS in $out, $msi_signature"
