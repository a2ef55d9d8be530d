#!/usr/bin/env bash
# The release as IT receives it: make-release.sh's (what `./dev release` runs, made by
# unsigned-release.sh), the zip unpacked into a fresh folder and checked there: the outer
# SHA256SUMS verifies the zip, the kit's zip and the MSI, the inner one every file of the zip, and
# it lists every file of the zip and no other (the same for the kit, which holds what a service
# team starts from, its exes the product's, and no file named as the system's EAP library);
# LICENSE, THIRD-PARTY-NOTICES and BUILDINFO are there, BUILDINFO names this commit, the source's
# time and this version, and says "unsigned" of each signable file, as the last line does; the
# released exes are byte for byte the ones the tests ran.
#
#   release-folder.sh SOURCE-DIR RELEASE-DIR VERSION VESKELTRAY.exe SERVICE-SIM.exe
set -euo pipefail

source_dir=$1 release=$2 version=$3 program=$4 sim=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=VeskelTray-$version
failed=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failed=1; fi
}

# What IT gets: the outer SHA256SUMS, the zips and the MSI, nothing else needed.
mkdir "$work/received" "$work/unpacked" "$work/kit"
cp "$release/SHA256SUMS" "$release/$name.zip" "$release/$name-kit.zip" "$release/$name.msi" "$work/received/"
check "the outer SHA256SUMS verifies the zips and the MSI" \
  bash -c 'cd "$1" && sha256sum --strict -c SHA256SUMS >/dev/null' - "$work/received"
check "the outer SHA256SUMS lists the zips and the MSI alone" \
  test "$(cut -d' ' -f3- "$work/received/SHA256SUMS" | sort | paste -sd' ')" = "$name-kit.zip $name.msi $name.zip"
unzip_into() {  # unzip_into ZIP FOLDER TOP: FOLDER/TOP with its SHA256SUMS checked
  local top=$3 listed present
  /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$2"
  check "$top: the zip holds one folder, $top" test "$(ls "$2")" = "$top"
  check "$top: the inner SHA256SUMS verifies every file it lists" \
    bash -c 'cd "$1" && sha256sum --strict -c SHA256SUMS >/dev/null' - "$2/$top"
  listed=$(cut -d' ' -f3- "$2/$top/SHA256SUMS" | sort | paste -sd' ')
  present=$(cd "$2/$top" && find . -mindepth 1 -type f -printf '%P\n' | grep -vx SHA256SUMS | sort | paste -sd' ')
  check "$top: the inner SHA256SUMS lists every file of the zip and no other ($present)" test "$listed" = "$present"
}
unzip_into "$work/received/$name.zip" "$work/unpacked" "$name"
folder=$work/unpacked/$name
unzip_into "$work/received/$name-kit.zip" "$work/kit" "$name-kit"
kit=$work/kit/$name-kit
for file in README.md LICENSE THIRD-PARTY-NOTICES include/veskel_client.h include/veskel_client_win32.h \
            include/veskel_client_title.h lib/x86/libveskel_client.a lib/x64/libveskel_client.a \
            client-src/CMakeLists.txt client-src/CMakePresets.json client-src/vc_pipe.cpp docs/protocol.md \
            docs/security.md example/example_round_trip.c reference-service/reference-service.exe \
            reference-service/README.md reference-service/src/rs_main.c service-sim/service-sim.exe \
            service-sim/README.md windows-check/windows-check.exe windows-check/README.md \
            wine/wine-only-rastls-standin.dll; do
  check "the kit holds $file" test -s "$kit/$file"
done
for exe in service-sim reference-service; do
  check "the kit's $exe.exe is the release folder's" cmp -s "$kit/$exe/$exe.exe" "$folder/$exe.exe"
done
check "no file of the kit is named as the system's EAP library" test -z "$(find "$kit" -iname rastls.dll)"
for file in LICENSE THIRD-PARTY-NOTICES BUILDINFO VeskelTray.exe service-sim.exe; do
  check "$file is in the zip" test -s "$folder/$file"
done
check "LICENSE is the repository's" cmp -s "$folder/LICENSE" "$source_dir/LICENSE"
check "THIRD-PARTY-NOTICES is the repository's" cmp -s "$folder/THIRD-PARTY-NOTICES" "$source_dir/THIRD-PARTY-NOTICES"

field() { sed -n "s/^$1: *//p" "$folder/BUILDINFO"; }
commit=$(git -C "$source_dir" rev-parse HEAD)
epoch=$(git -C "$source_dir" log -1 --format=%ct)
check "BUILDINFO names version $version" test "$(field version)" = "$version"
check "BUILDINFO names commit $commit" bash -c '[[ "$1" == "$2" || "$1" == "$2, with uncommitted changes" ]]' - "$(field commit)" "$commit"
check "BUILDINFO gives the commit's time, SOURCE_DATE_EPOCH=$epoch" \
  bash -c '[[ "$1" == *"(SOURCE_DATE_EPOCH=$2)" ]]' - "$(field 'source time')" "$epoch"
for tool in cmake gcc binutils python wixl msitools libgcab osslsigncode; do
  check "BUILDINFO gives the version of $tool ($(field "$tool"))" bash -c '[[ "$1" =~ [0-9]+\.[0-9]+ ]]' - "$(field "$tool")"
done
for file in VeskelTray.exe service-sim.exe "$name.msi"; do
  check "BUILDINFO says $file is unsigned" test "$(field "${file//./\\.}")" = unsigned
done
last=$(tail -n 1 "$release.log")
check "the last line says what it made and that it is unsigned ($last)" \
  test "$last" = "make-release: made $name.zip, $name-kit.zip, $name.msi and SHA256SUMS in $release, unsigned"

check "the released VeskelTray.exe is the one the tests ran" cmp -s "$folder/VeskelTray.exe" "$program"
check "the released service-sim.exe is the one the tests ran" cmp -s "$folder/service-sim.exe" "$sim"
exit $failed
