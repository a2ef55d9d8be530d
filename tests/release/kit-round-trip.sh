#!/usr/bin/env bash
# The service team's kit as a new team gets it: unpacked alone, a program of this test's own
# (kit_round_trip.c) builds against its headers and each of its libraries, 32-bit and 64-bit,
# without a warning, and so does the reference service from its shipped sources; the kit's
# client-src/ CMake project builds the library in both widths too, and the program links against
# that as well. Then each width completes a round trip under Wine with the product zip's
# VeskelTray.exe and the kit's stand-in placed as the kit's README says: the 32-bit program in a
# copy of the run's 32-bit prefix (system32), the 64-bit one in a copy of the 64-bit prefix
# (syswow64, where the 32-bit program's system directory lies), as on 64-bit Windows.
#
#   kit-round-trip.sh RELEASE-DIR WIN64-PREFIX SCRATCH-DIR   (inside tools/wine-session;
#                     RELEASE-DIR: unsigned-release.sh's)
#   kit-round-trip.sh --run WIDTH SCRATCH-DIR                (one round trip, in a prefix copy)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "--run" ]; then
  width=$2 scratch=$3
  kit=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 -type d -name '*-kit')
  product=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 -type d -not -name '*-kit')
  system=system32
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && system=syswow64
  cp "$kit/wine/wine-only-rastls-standin.dll" "$WINEPREFIX/drive_c/windows/$system/rastls.dll"
  status=0
  out=$(STANDIN_MODE=script STANDIN_IDENTITY=text:kit-user STANDIN_USERDATA=fill:16:AB timeout 120 "$root/tools/wine-run" \
    "$scratch/kit_round_trip-$width.exe" "$(winepath -w "$product/VeskelTray.exe" 2>/dev/null)" 2>&1) || status=$?
  echo "$out" | sed "s/^/    $width: /"
  if [ $status -eq 0 ] && grep -qx $'identity=kit-user\r\\?' <<<"$out"; then
    echo "ok      $width: an identity round trip under Wine, the stand-in in $system"
  else
    echo "FAILED  $width: no identity round trip (exit code $status)"; exit 1
  fi
  exit 0
fi

[ $# -eq 3 ] || { echo "usage: kit-round-trip.sh RELEASE-DIR WIN64-PREFIX SCRATCH-DIR" >&2; exit 2; }
release=$1 prefix64=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
kit_zip=$(find "$release" -maxdepth 1 -name '*-kit.zip')
product_zip=$(find "$release" -maxdepth 1 -name 'VeskelTray-*.zip' -not -name '*-kit.zip')
[ -f "$kit_zip" ] && [ -f "$product_zip" ] || { echo "FAILED  no kit zip or product zip in $release"; exit 1; }
(cd "$scratch/unpacked" && unzip -q "$kit_zip" && unzip -q "$product_zip")
kit=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 -type d -name '*-kit')
fail=0

# build WHAT LOG COMMAND...: COMMAND must succeed and say nothing (a warning is a failure too).
build() {
  local what=$1 log=$scratch/$2
  shift 2
  if "$@" >"$log" 2>&1 && [ ! -s "$log" ]; then echo "ok      $what"
  else cat "$log"; echo "FAILED  $what"; fail=1; fi
}
declare -A compiler=([x86]=i686-w64-mingw32-gcc-posix [x64]=x86_64-w64-mingw32-gcc-posix)
declare -A toolchain=([x86]=toolchain-mingw-i686.cmake [x64]=toolchain-mingw-x86_64.cmake)
declare -A machine=([x86]="file format pei-i386" [x64]="file format pei-x86-64")
flags=(-std=c99 -Wall -Wextra -Wpedantic -DUNICODE -D_UNICODE -municode -I "$kit/include")
libs=(-lveskel_client -lwtsapi32 -luserenv -lpsapi -ladvapi32 -static)
for width in x86 x64; do
  cc=${compiler[$width]}
  build "$width: the test's program builds from the kit alone, no warnings" "program-$width.log" \
    "$cc" "${flags[@]}" "$here/kit_round_trip.c" -L "$kit/lib/$width" "${libs[@]}" -o "$scratch/kit_round_trip-$width.exe"
  if "${cc%-gcc-posix}-objdump" -f "$scratch/kit_round_trip-$width.exe" 2>/dev/null | grep -qF "${machine[$width]}"; then
    echo "ok      $width: the program is ${machine[$width]#file format }"
  else echo "FAILED  $width: the program is not ${machine[$width]#file format }"; fail=1; fi
  build "$width: the reference service builds from its shipped sources, no warnings" "service-$width.log" \
    "$cc" "${flags[@]}" "$kit"/reference-service/src/*.c -L "$kit/lib/$width" "${libs[@]}" -o "$scratch/reference-service-$width.exe"
  # The kit's CMake project (only its configure's and build's errors and warnings count).
  src=$scratch/client-src-$width
  cp -r "$kit/client-src" "$src"
  if cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=MinSizeRel -Wdev -Werror=dev \
       -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${toolchain[$width]}" >"$scratch/cmake-$width.log" 2>&1 \
     && cmake --build "$src/build" >>"$scratch/cmake-$width.log" 2>&1 \
     && ! grep -qi 'warning' "$scratch/cmake-$width.log"; then
    echo "ok      $width: client-src/ builds the library with CMake"
    build "$width: the test's program links against client-src/'s library, no warnings" "program-src-$width.log" \
      "$cc" "${flags[@]}" "$here/kit_round_trip.c" -L "$src/build" "${libs[@]}" -o "$scratch/kit_round_trip-src-$width.exe"
  else cat "$scratch/cmake-$width.log"; echo "FAILED  $width: client-src/ does not build with CMake"; fail=1; fi
done
[ $fail -eq 0 ] || exit 1

"$root/tests/hostile/prefix-copy.sh" --desktop -- "$0" --run x86 "$scratch" || fail=1
"$root/tools/wine-session" --prefix "$prefix64" --arch win64 -- \
  "$root/tests/hostile/prefix-copy.sh" --desktop -- "$0" --run x64 "$scratch" || fail=1
[ $fail -eq 0 ] && rm -rf "$scratch"
exit $fail
