#!/usr/bin/env bash
# The steps of the Windows workflow (.github/workflows/windows.yml), each a command of its own,
# run by bash on a hosted Windows runner (Git Bash, or the MSYS2 shell for the mingw-w64 steps).
# Everything that needs no MSVC also runs here under Wine (tests/windows-ci), with
# VESKEL_CI_RUN naming the command that runs a Windows program.
#
#   windows-ci.sh build-msvc PRESET [TARGET...]   configure and build an MSVC preset (MinSizeRel)
#   windows-ci.sh build-mingw BUILD-DIR [TARGET...]  the same sources with mingw-w64 (the
#                                                 release's toolchain), MinSizeRel
#   windows-ci.sh test BUILD-DIR NAME [CTEST-ARGS...]  ctest over BUILD-DIR's test programs (the
#                                                 gtest labels; more ctest arguments narrow it),
#                                                 its log and JUnit file kept as NAME
#   windows-ci.sh install BUILD-DIR               the build's program into PROGRAM-DIR (below)
#   windows-ci.sh windows-check BUILD-DIR NAME [ARGS...]  windows-check.exe of BUILD-DIR on the installed
#                                                 program, its report and output kept as NAME
#
# Environment: VESKEL_CI_OUT, the folder kept as the workflow's artifact (default ci-out);
# VESKEL_CI_PROGRAM_DIR, where `install` puts the program (default: the 32-bit Program Files
# folder's Veskel, as the MSI installs it); VESKEL_CI_RUN, a command put before every Windows
# program run (empty on Windows); VESKEL_CI_CMAKE_ARGS, more arguments for the mingw-w64
# configure (under Wine here: the cross toolchain); VESKEL_CI_CLICK, arguments for the build's
# tray-click.exe, run beside windows-check to play the user of --service. Exit code: the step's.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VESKEL_CI_OUT:-$root/ci-out}
mkdir -p "$out"
read -r -a run <<<"${VESKEL_CI_RUN:-}"
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf '==> windows-ci: %s\n' "$*"; }
usage() { sed -n '2,/^set -e/{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

program_dir() {
  if [ -n "${VESKEL_CI_PROGRAM_DIR:-}" ]; then
    echo "$VESKEL_CI_PROGRAM_DIR"
  else
    # A 32-bit program's Program Files: what %ProgramFiles% says inside windows-check.
    echo "$(printenv 'ProgramFiles(x86)' || printenv ProgramFiles)/Veskel"
  fi
}

# The path a Windows program takes for a file of ours: as it is on Windows, through winepath here.
windows_path() {
  if [ "${#run[@]}" -gt 0 ] && command -v winepath >/dev/null; then winepath -w "$1" 2>/dev/null
  elif command -v cygpath >/dev/null; then cygpath -w "$1"
  else echo "$1"; fi
}

step_build_msvc() {  # PRESET [TARGET...]
  local preset=$1; shift
  say "build: MSVC preset $preset"
  cmake --preset "$preset"
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --parallel "$jobs" --target "$@"
  else
    cmake --build --preset "$preset" --parallel "$jobs"
  fi
}

step_build_mingw() {  # BUILD-DIR [TARGET...]
  local dir=$1; shift
  local extra=()
  read -r -a extra <<<"${VESKEL_CI_CMAKE_ARGS:-}"
  say "build: mingw-w64 into $dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=MinSizeRel ${GTEST_SOURCE_DIR:+-DGTEST_SOURCE_DIR="$GTEST_SOURCE_DIR"} \
    "${extra[@]}"
  if [ $# -gt 0 ]; then
    cmake --build "$dir" --parallel "$jobs" --target "$@"
  else
    cmake --build "$dir" --parallel "$jobs"
  fi
}

step_test() {  # BUILD-DIR NAME [CTEST-ARGS...]
  local dir=$1 name=$2; shift 2
  local status=0
  say "test: $name (ctest in $dir, labels gtest*)"
  # -C is what a multi-configuration (MSVC) build needs; a single-configuration build ignores it.
  ctest --test-dir "$dir" -C MinSizeRel -L '^gtest' --output-on-failure --timeout 300 \
    --output-junit "$out/$name.junit.xml" "$@" >"$out/$name.log" 2>&1 || status=$?
  tail -n 5 "$out/$name.log"
  [ -f "$out/$name.junit.xml" ] || { echo "windows-ci: ctest wrote no $name.junit.xml"; status=1; }
  return $status
}

step_install() {  # BUILD-DIR
  local dir=$1 target
  target=$(program_dir)
  say "install: $dir/bin/VeskelTray.exe into $target"
  mkdir -p "$target"
  cp "$dir/bin/VeskelTray.exe" "$target/VeskelTray.exe"
}

step_windows_check() {  # BUILD-DIR NAME [ARGS...]
  local dir=$1 name=$2; shift 2
  local status=0 report clicker= click=()
  report=$(windows_path "$out/$name.txt")
  say "windows-check: $name"
  if [ -n "${VESKEL_CI_CLICK:-}" ]; then
    read -r -a click <<<"$VESKEL_CI_CLICK"
    "${run[@]}" "$dir/bin/tray-click.exe" "${click[@]}" >"$out/$name.click.log" 2>&1 &
    clicker=$!
  fi
  "${run[@]}" "$dir/bin/windows-check.exe" --program "$(windows_path "$(program_dir)/VeskelTray.exe")" \
    --report "$report" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" || status=$?
  cat "$out/$name.stdout"
  # The clicker ends on its own once it answered a dialog or its time is up; its log is kept.
  [ -z "$clicker" ] || wait "$clicker" || true
  [ -f "$out/$name.txt" ] || { echo "windows-ci: windows-check wrote no report"; cat "$out/$name.stderr"; return 1; }
  say "windows-check: $name exited with $status ($(grep -c '^FAIL ' "$out/$name.txt" || true) FAIL lines)"
  return $status
}

[ $# -ge 1 ] || usage
step=$1; shift
case "$step" in
  build-msvc) [ $# -ge 1 ] || usage; step_build_msvc "$@" ;;
  build-mingw) [ $# -ge 1 ] || usage; step_build_mingw "$@" ;;
  test) [ $# -ge 2 ] || usage; step_test "$@" ;;
  install) [ $# -eq 1 ] || usage; step_install "$@" ;;
  windows-check) [ $# -ge 2 ] || usage; step_windows_check "$@" ;;
  *) usage ;;
esac
