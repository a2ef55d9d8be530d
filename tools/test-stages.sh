# The stages of ./dev test and their counts. Sourced by ./dev and by the runner's own test.
#
# Every stage's counts come from the log that its ctest wrote in this run: a stage whose ctest
# failed, listed no tests, could not list them, or did not run at all counts as failed, and any
# failure makes stage_report return non-zero. Sourced, not run.
set -o pipefail

stage_lines=()
stage_passed=0
stage_failed=0

# stage_ctest NAME LOG [RUNNER ARGS...] -- CTEST-ARGS...
# Runs ctest (VESKEL_CTEST, else ctest) through RUNNER (for example tools/wine-session ...),
# shows its output, keeps it in LOG and counts its result. Returns non-zero on any failure.
stage_ctest() {
  local name=$1 log=$2
  shift 2
  local runner=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do runner+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  rm -f "$log"
  mkdir -p "$(dirname "$log")"
  local status=0
  "${runner[@]}" "${VESKEL_CTEST:-ctest}" --output-on-failure --no-tests=error "$@" 2>&1 \
    | tee "$log" || status=$?
  stage_count "$name" "$log" "$status"
}

# stage_count NAME LOG EXIT-STATUS: adds the counts of the ctest summary line in LOG.
stage_count() {
  local name=$1 log=$2 status=$3
  local line total failed
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null | tail -n 1 || true)
  if [ -z "$line" ]; then
    stage_skip "$name" "no test ran (ctest exit code $status)"
    return 1
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  local note=""
  # ctest also fails when a test program could not list its tests, which then run not at all
  # and appear in no count: that is one failure more.
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1 total=$((total + 1)) note=" (ctest exit code $status: a test listing or set-up failed)"
  fi
  if grep -qE 'Error running test executable|Unable to find executable' "$log"; then
    if [ "$status" -eq 0 ]; then failed=$((failed + 1)) total=$((total + 1)); fi
    note=" (a test program could not list its tests)"
  fi
  stage_passed=$((stage_passed + total - failed))
  stage_failed=$((stage_failed + failed))
  stage_lines+=("$name: $((total - failed)) of $total passed$note")
  [ "$failed" -eq 0 ]
}

# stage_skip NAME REASON: a stage that did not run, or a step that failed, counts as one failure.
stage_skip() {
  stage_failed=$((stage_failed + 1))
  stage_lines+=("$1: FAILED, $2")
}

# stage_pass NAME TEXT: a step without a ctest of its own that succeeded counts as one pass.
stage_pass() {
  stage_passed=$((stage_passed + 1))
  stage_lines+=("$1: $2")
}

# stage_report: the summary; its last line is "N passed, N failed". Non-zero when N failed > 0.
stage_report() {
  echo
  printf '==> %s\n' "summary"
  local s
  for s in "${stage_lines[@]}"; do echo "    $s"; done
  echo "$stage_passed passed, $stage_failed failed"
  [ "$stage_failed" -eq 0 ]
}
