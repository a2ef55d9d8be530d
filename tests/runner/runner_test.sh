#!/usr/bin/env bash
# The test runner's own test: a stage's result reaches the runner's exit code and last line,
# whatever ran it. Each case feeds the stage functions of ./dev test a stand-in ctest whose
# output and exit code the case chooses, and checks the runner's exit code and closing line,
# "N passed, N failed", against what that output means.
#
#   runner_test.sh [--no-display]   --no-display skips the case that runs through wine-session
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-runner.XXXXXX")
trap 'rm -rf "$work"' EXIT
with_display=1
[ "${1:-}" = --no-display ] && with_display=0

# A stand-in ctest: prints $FAKE_OUTPUT and exits with $FAKE_STATUS.
cat >"$work/ctest" <<'FAKE'
#!/usr/bin/env bash
printf '%b' "${FAKE_OUTPUT:-}"
exit "${FAKE_STATUS:-0}"
FAKE
chmod +x "$work/ctest"

# run_case NAME WANT-EXIT WANT-LAST-LINE RUNNER... : one runner with one stage (plus a passing
# stage before it, so that a later failure must not be hidden by an earlier success).
failures=0
run_case() {
  local name=$1 want_exit=$2 want_line=$3
  shift 3
  local out status=0
  out=$(
    VESKEL_CTEST=$work/ctest bash -c '
      set -euo pipefail
      . "$1/tools/test-stages.sh"
      log=$2; shift 2
      FAKE_OUTPUT="100% tests passed, 0 tests failed out of 4\n" FAKE_STATUS=0 \
        stage_ctest first "$log.first" -- || true
      stage_ctest second "$log" "$@" -- || true
      stage_report' runner "$root" "$work/$name.log" "$@" 2>&1
  ) || status=$?
  local last
  last=$(tail -n 1 <<<"$out")
  if { [ "$want_exit" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$want_exit" != 0 ] && [ "$status" -eq 0 ]; } ||
     [ "$last" != "$want_line" ]; then
    echo "FAIL $name: exit $status, last line '$last' (wanted exit $want_exit, '$want_line')"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name: exit $status, '$last'"
  fi
}

export FAKE_OUTPUT FAKE_STATUS
FAKE_OUTPUT="100% tests passed, 0 tests failed out of 3\n" FAKE_STATUS=0 \
  run_case passing 0 "7 passed, 0 failed"
FAKE_OUTPUT="67% tests passed, 1 tests failed out of 3\n" FAKE_STATUS=8 \
  run_case failing-test 1 "6 passed, 1 failed"
# ctest's own words when a test program cannot list its tests (its tests then do not run).
FAKE_OUTPUT="CMake Error at GoogleTestAddTests.cmake:112 (message):\n  Error running test executable.\nErrors while running CTest\n" FAKE_STATUS=8 \
  run_case listing-failed 1 "4 passed, 1 failed"
FAKE_OUTPUT="100% tests passed, 0 tests failed out of 3\n" FAKE_STATUS=8 \
  run_case failed-exit-without-failed-test 1 "7 passed, 1 failed"
FAKE_OUTPUT="" FAKE_STATUS=0 \
  run_case nothing-ran 1 "4 passed, 1 failed"
# A log left by an earlier run must not stand in for this one.
echo "100% tests passed, 0 tests failed out of 50" >"$work/stale-log-ignored.log"
FAKE_OUTPUT="" FAKE_STATUS=0 \
  run_case stale-log-ignored 1 "4 passed, 1 failed"
# Through a runner that starts the ctest inside another program, as the Wine stages do.
FAKE_OUTPUT="67% tests passed, 1 tests failed out of 3\n" FAKE_STATUS=8 \
  run_case failing-inside-env 1 "6 passed, 1 failed" env
if [ $with_display -eq 1 ]; then
  FAKE_OUTPUT="67% tests passed, 1 tests failed out of 3\n" FAKE_STATUS=8 \
    run_case failing-inside-wine-session 1 "6 passed, 1 failed" \
    "$root/tools/wine-session" --prefix "$work/prefix"
  FAKE_OUTPUT="100% tests passed, 0 tests failed out of 3\n" FAKE_STATUS=0 \
    run_case passing-inside-wine-session 0 "7 passed, 0 failed" \
    "$root/tools/wine-session" --prefix "$work/prefix"
fi

[ $failures -eq 0 ] || { echo "runner_test: $failures case(s) failed"; exit 1; }
echo "runner_test: every case gave the exit code and the closing line its stage's result means"
