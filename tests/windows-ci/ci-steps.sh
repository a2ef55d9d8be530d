#!/usr/bin/env bash
# The Windows workflow's script (tools/windows-ci/windows-ci.sh) here, every step that needs no
# MSVC: the mingw-w64 build (the cross toolchain, one small target, into a scratch folder); the
# test step over a small ctest project of its own (only the gtest-labelled tests run, their
# log and JUnit file kept, a failing one fails the step); and, in the prefix this runs in (a
# private copy with the stand-in as the system's EAP library), the program installed and
# windows-check run on it: its report in the artifact folder, the pinned one.
#
#   ci-steps.sh PROGRAM-EXE WINDOWS-CHECK-EXE PINNED-REPORT
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: ci-steps.sh PROGRAM-EXE WINDOWS-CHECK-EXE PINNED-REPORT" >&2; exit 2; }
program=$1 check_exe=$2 pinned=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
ci=$root/tools/windows-ci/windows-ci.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VESKEL_CI_OUT=$work/out
failed=0
fail() { echo "ci-steps: $*"; failed=1; }

# build-mingw
VESKEL_CI_CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-mingw-i686.cmake -DBUILD_TESTING=OFF" \
  "$ci" build-mingw "$work/mingw" system-file >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build-mingw failed"; }
[ -f "$work/mingw/bin/system-file.exe" ] || fail "build-mingw made no bin/system-file.exe"

# test: a project whose one gtest-labelled test passes or fails as told, beside an unlabelled
# one that always fails (the step must leave it out).
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(ci_steps NONE)
enable_testing()
add_test(NAME labelled COMMAND ${CMAKE_COMMAND} -E $ENV{CI_STEPS_OUTCOME})
set_tests_properties(labelled PROPERTIES LABELS gtest)
add_test(NAME unlabelled COMMAND ${CMAKE_COMMAND} -E false)
CMAKE
for outcome in true false; do
  rm -rf "$work/tests"
  CI_STEPS_OUTCOME=$outcome cmake -S "$work/project" -B "$work/tests" >/dev/null
  status=0
  "$ci" test "$work/tests" "tests-$outcome" >/dev/null 2>&1 || status=$?
  want=0; [ $outcome = true ] || want=1
  [ $((status != 0)) = $want ] || fail "test step with a labelled test that is $outcome: exit $status"
  [ -s "$VESKEL_CI_OUT/tests-$outcome.log" ] || fail "test step kept no log"
  grep -q 'name="labelled"' "$VESKEL_CI_OUT/tests-$outcome.junit.xml" || fail "test step: no labelled test in the JUnit file"
  ! grep -q 'name="unlabelled"' "$VESKEL_CI_OUT/tests-$outcome.junit.xml" || fail "test step ran the unlabelled test"
done

# install and windows-check, as on the runner but for the program folder and the runner command.
mkdir -p "$work/bin"
cp "$program" "$check_exe" "$work/bin/"
export VESKEL_CI_PROGRAM_DIR="$WINEPREFIX/drive_c/Program Files/Veskel" VESKEL_CI_RUN="$root/tools/wine-run"
"$ci" install "$work" >/dev/null || fail "install failed"
[ -f "$VESKEL_CI_PROGRAM_DIR/VeskelTray.exe" ] || fail "install put no VeskelTray.exe under Program Files"
status=0
"$ci" windows-check "$work" windows-check >"$work/check.log" 2>&1 || status=$?
# Under Wine the lines that only Windows can pass say FAIL: the step fails as it must.
[ $status = 1 ] || { cat "$work/check.log"; fail "windows-check step: exit $status, expected 1"; }
# shellcheck source=../windows-check/normalise.sh
. "$root/tests/windows-check/normalise.sh"
if [ -f "$VESKEL_CI_OUT/windows-check.txt" ]; then
  normalise "$VESKEL_CI_OUT/windows-check.txt" | diff -u "$pinned" - || fail "the kept report is not the pinned one"
  normalise "$VESKEL_CI_OUT/windows-check.stdout" | diff -u "$pinned" - >/dev/null || fail "the kept output is not the report"
else
  fail "windows-check step kept no report"
fi
[ $failed -eq 0 ] && echo "ci-steps: build-mingw, test, install and windows-check behave as on the runner"
exit $failed
