#!/usr/bin/env bash
# The same sources give the same release files, byte for byte, from another checkout folder,
# another build folder and another time: two copies of the source tree (different paths and
# path lengths) are configured and built one after the other, at least a second apart, and the
# SHA-256 of each exe of the release, of the static libraries built without link-time
# optimisation (the client library of both widths among them, when the build has one) and of
# the two MSIs made from the program must match. The program's own libraries hold GCC's
# link-time optimisation bytecode, which records the build's folders: they are not compared
# (the exe they make is). Then the whole release (make-release.sh: the zip with its BUILDINFO,
# the kit's zip and the MSI) from each copy, which has no git history, given the commit and the
# source's time as VESKEL_COMMIT and SOURCE_DATE_EPOCH: both must match, byte for byte, the
# release that the source tree itself makes from its git history; without them a copy makes no
# release.
#
#   reproducible.sh SOURCE-DIR VERSION
set -euo pipefail

source_dir=$1 version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 + 1 ))

# The tree without its history and build roots (build*/, or any folder holding a CMakeCache.txt).
copy_source() {  # copy_source DEST
  local entry excludes=(--exclude=./.git --exclude='./build*')
  for entry in "$source_dir"/*/; do
    if find "$entry" -maxdepth 2 -name CMakeCache.txt | grep -q .; then
      excludes+=("--exclude=./$(basename "$entry")")
    fi
  done
  mkdir -p "$1"
  tar -C "$source_dir" "${excludes[@]}" -cf - . | tar -C "$1" -xf -
}

build_once() {  # build_once SOURCE BUILD -> prints the build's start second
  local src=$1 bin=$2 targets
  copy_source "$src"
  date +%s
  if ! cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF \
         -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw-i686.cmake" >"$bin.log" 2>&1; then
    cat "$bin.log" >&2; echo "reproducible: configuring $bin failed" >&2; return 1
  fi
  # The targets of a release (the program, service-sim, the client library when there is one).
  read -r -a targets <<<"$(sed -n "s/^VESKEL_RELEASE_TARGETS='\(.*\)'\$/\1/p" "$bin/generated/release.env")"
  if ! cmake --build "$bin" -j "$jobs" --target "${targets[@]}" >>"$bin.log" 2>&1; then
    cat "$bin.log" >&2; echo "reproducible: the build in $bin failed" >&2; return 1
  fi
  SOURCE_DATE_EPOCH=1700000000 "$src/tools/release/make-msi.sh" "$bin/bin/VeskelTray.exe" "$version" "$bin/VeskelTray.msi"
}

first=$(build_once "$work/one/src" "$work/one/build")
sleep 1
second=$(build_once "$work/a-second-checkout/veskel-source" "$work/a-second-checkout/out")
[ "$second" -gt "$first" ] || { echo "reproducible: the builds were not a second apart"; exit 1; }
echo "builds started at $first and $second (Unix seconds)"

fail=0
compare() {  # compare RELATIVE-PATH
  local a b
  a=$(sha256sum <"$work/one/build/$1" | cut -d' ' -f1)
  b=$(sha256sum <"$work/a-second-checkout/out/$1" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "same    $1 $a"
  else
    echo "DIFFER  $1 $a $b"
    cmp -l "$work/one/build/$1" "$work/a-second-checkout/out/$1" | head -n 20 || true
    fail=1
  fi
}
compared=0
for file in $(cd "$work/one/build" && { find ./bin -name '*.exe'; find . -name '*.a' -not -path '*/CMakeFiles/*'; } | sort); do
  case "$file" in ./src/libveskel_portable.a|./src/libveskel_win32.a) continue ;; esac
  compare "${file#./}"
  compared=$((compared + 1))
done
compare VeskelTray.msi

# The release from git (the source tree's own make-release.sh, build one's files), then from
# each copy without history, given what git gave.
unset VESKEL_SIGN_PFX VESKEL_SIGN_PASS_FILE VESKEL_SIGN_TIMESTAMP_URL VESKEL_COMMIT SOURCE_DATE_EPOCH
"$source_dir/tools/release/make-release.sh" "$work/one/build" "$work/one/build/release-git" >/dev/null
commit=$(sed -n 's/^commit: *//p' "$work/one/build/release-git/VeskelTray-$version/BUILDINFO")
epoch=$(git -C "$source_dir" log -1 --format=%ct)
status=0
"$work/one/src/tools/release/make-release.sh" "$work/one/build" "$work/one/build/refused" >"$work/refused.log" 2>&1 || status=$?
if [ $status -ne 0 ] && grep -q 'no git history: give VESKEL_COMMIT' "$work/refused.log"; then
  echo "refused a copy without history and without VESKEL_COMMIT and SOURCE_DATE_EPOCH (exit code $status)"
else
  cat "$work/refused.log"; echo "DIFFER  a copy without history made a release without being given its commit"; fail=1
fi
VESKEL_COMMIT=$commit SOURCE_DATE_EPOCH=$epoch \
  "$work/one/src/tools/release/make-release.sh" "$work/one/build" "$work/one/build/release" >/dev/null
VESKEL_COMMIT=$commit SOURCE_DATE_EPOCH=$epoch \
  "$work/a-second-checkout/veskel-source/tools/release/make-release.sh" "$work/a-second-checkout/out" \
  "$work/a-second-checkout/out/release" >/dev/null
for file in "VeskelTray-$version.zip" "VeskelTray-$version-kit.zip" "VeskelTray-$version.msi" SHA256SUMS; do
  compare "release/$file"
  if cmp -s "$work/one/build/release-git/$file" "$work/one/build/release/$file"; then
    echo "same    release/$file from git and from a copy given VESKEL_COMMIT and SOURCE_DATE_EPOCH"
  else
    echo "DIFFER  release/$file from git and from a copy given VESKEL_COMMIT and SOURCE_DATE_EPOCH"; fail=1
  fi
done
[ $compared -ge 4 ] || { echo "reproducible: only $compared files built to compare"; fail=1; }
exit $fail
