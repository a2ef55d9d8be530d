#!/usr/bin/env bash
# Runs one end-to-end case: the service simulator plays the service and the user for the real
# program, as its debugger, with the steps of the case file; then every debugger line the
# program wrote must be one that a `line` step of the case claimed, in the same order.
#
#   run-case.sh CASE.sim SERVICE-SIM.exe VESKELTRAY.exe
#
# Header comments of the case file set up the run:
#   # env: NAME=VALUE ...   the stand-in library's environment (inherited by the program)
#   # sim: OPTION ...       further simulator options (e.g. --timeout 200000)
#   # prefix: copy [win2k] [rastls=none|FILE.dll]
#                           a copy of the prefix (tests/hostile/prefix-copy.sh) with its own
#                           wineserver and X display (so its named objects and desktop are
#                           its own): as it is, or Windows 2000,
#                           or without rastls.dll, or with a variant of the stand-in as
#                           rastls.dll (placed as a 32-bit program sees its system directory)
#   # timeout: SECONDS      the ctest time limit (CMakeLists.txt reads it; default 60); the
#                           simulator is stopped 15 s before it, its output so far shown
# Without `prefix:` the case runs in the shared prefix ($WINEPREFIX, else the build's).
# The stand-in keeps a journal of the run (unless the case names its own); a journal naming the
# marked decoy means the program loaded a library from the wrong system directory.
# The program's debugger lines can interleave with the simulator's steps only where the steps
# wait for them: a case waits for the connect's line and lets 300 ms pass before it sends, so
# that the request always arrives on a read the worker has outstanding (one more line).
# Needs an X display: run inside tools/wine-session (ctest of the win32 build does).
set -euo pipefail

case_file=$1 sim=$2 program=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$(dirname "$program")" && pwd)

header() { sed -n "s/^# $1: *//p" "$case_file" | tr '\n' ' '; }
read -r -a env_words <<<"$(header env)"
read -r -a sim_options <<<"$(header sim)"
read -r -a prefix_words <<<"$(header prefix)"
read -r case_timeout _ <<<"$(header timeout)"

# Where a case spends its time, on stderr, so that a case cut off by ctest's time limit shows
# the step it was in.
progress() { echo "run-case: $(date +%T) $*" >&2; }
# The simulator must end before ctest's time limit (the header's, else 60 s) does, with room
# for its output and the session's shutdown, so that what it did so far is shown.
: "${VESKEL_CASE_DEADLINE:=$(($(date +%s) + ${case_timeout:-60} - 15))}"
export VESKEL_CASE_DEADLINE

# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"

if [ "${prefix_words[0]:-}" = copy ] && [ -z "${VESKEL_CASE_IN_COPY:-}" ]; then
  export WINEPREFIX=${WINEPREFIX:-$(dirname "$bin")/wineprefix}
  version=()
  for word in "${prefix_words[@]:1}"; do [ "$word" = win2k ] && version=(--version win2k); done
  progress "copying the shared prefix $WINEPREFIX, for a session of its own"
  # The same case again inside the copy's own session; it installs nothing over our choice.
  VESKEL_CASE_IN_COPY=1 exec "$root/tests/hostile/prefix-copy.sh" "${version[@]}" -- "$0" "$@"
fi

for word in "${prefix_words[@]:1}"; do
  case "$word" in
    win2k) ;;  # the copy's session reports it
    rastls=none) "$root/tools/wine-run" "$bin/system-file.exe" remove rastls.dll ;;
    rastls=*) "$root/tools/wine-run" "$bin/system-file.exe" put \
                "$(wine_host_to_windows "$bin/${word#rastls=}")" rastls.dll ;;
    *) echo "run-case: unknown prefix word '$word'" >&2; exit 2 ;;
  esac
done

progress "prefix $WINEPREFIX set up; starting the simulator"
[ ${#env_words[@]} -gt 0 ] && export "${env_words[@]}"
out=$PWD/$(basename "$case_file" .sim).out
status=0
journal=$PWD/$(basename "$case_file" .sim).journal
rm -f "$journal"
export STANDIN_JOURNAL=${STANDIN_JOURNAL:-$(wine_host_to_windows "$journal")}
left=$((VESKEL_CASE_DEADLINE - $(date +%s)))
[ $left -gt 0 ] || left=1
timeout --kill-after=5 "$left" "$root/tools/wine-run" "$sim" --program "$(wine_host_to_windows "$program")" --debug "${sim_options[@]}" \
  --script "$(wine_host_to_windows "$case_file")" </dev/null >"$out" 2>&1 || status=$?
tr -d '\r' <"$out" >"$out.txt" && mv "$out.txt" "$out"
cat "$out"
[ $status -ne 124 ] && [ $status -ne 137 ] || {
  echo "run-case: the simulator was stopped after $left s, before the case's time limit (output so far above)"; exit 1; }
[ $status -eq 0 ] || { echo "run-case: the simulator failed (exit code $status)"; exit 1; }

# Exact diagnostics: the lines captured from the program, and the lines the steps claimed.
sed -n 's/^debug [0-9]*: //p' "$out" >"$out.captured"
sed -n 's/^line ok "\(.*\)"$/\1/p' "$out" | sed 's/\\\(.\)/\1/g' >"$out.claimed"
if ! diff -u --label claimed-by-line-steps --label written-by-the-program "$out.claimed" "$out.captured"; then
  echo "run-case: the program's debugger lines differ from the case's line steps (above)"
  exit 1
fi
rm -f "$out.captured" "$out.claimed"
if [ -f "$journal" ] && grep -q 'variant=decoy' "$journal"; then
  echo "run-case: the program loaded the decoy EAP library from the 64-bit system directory:"
  cat "$journal"
  exit 1
fi
echo "run-case: ok, $(grep -c '^debug ' "$out" || true) debugger lines, each claimed in order"
