#!/usr/bin/env bash
# Runs one group of injected-fault cases against the real program, one hostile-client run per
# case, in the prefix this runs in (a private copy: see prefix-copy.sh). Prints every case's
# outcome; fails when any case failed.
#
#   cases.sh squat|vanish|repeat|late|eap BIN_DIR
#
#   squat   each worker event name held first by a mutex (the worker cannot wait and must end
#           the process on its own) or by someone's signalled event (the click one ends the
#           program at once, the others must not stop a whole request); the pipe name held by
#           a one-instance squatter (no pipe: the program ends on its own at once)
#   vanish  the client goes before the click, right after it, while the method's dialog is
#           open (the reply is written to a client that has gone), or with the reply unread
#   repeat  the click event set and the click posted again and again right after the reply, on
#           both roads, until the program has ended: one method call, one reply
#   late    (a prefix that reports Windows 2000) a second request of either type written at once
#           after the reply, then the clicks: one method call, one reply, the end within 15 s
#   eap     every build of the stand-in EAP library, and none, as the system's rastls.dll: the
#           program ends at once without a window when the library, an entry or its
#           initialisation fails, and the journal shows exactly the calls made
set -uo pipefail

group=${1:-}
bin=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "$group" ] && [ -x "$bin/hostile-client.exe" ] || { echo "usage: cases.sh squat|vanish|repeat|late|messages|eap BIN_DIR" >&2; exit 2; }
system32="$WINEPREFIX/drive_c/windows/system32"
failed=0

run_case() {  # run_case NAME HOSTILE-CLIENT-ARGS...
  local name=$1 output status=0
  shift
  output=$("$root/tools/wine-run" "$bin/hostile-client.exe" "$@" 2>&1) || status=$?
  if [ $status -eq 0 ]; then
    echo "case $name: ok"
  else
    echo "case $name: FAILED (exit $status)"
    sed 's/^/    /' <<<"$output"
    failed=1
  fi
}

use_library() {  # use_library FILE|none
  if [ "$1" = none ]; then rm -f "$system32/rastls.dll"; else cp -f "$bin/$1" "$system32/rastls.dll"; fi
}

case "$group" in
  squat)
    for name in DOT1X_NAMED_PIPE_CONNECT DOT1X_NAMED_PIPE_WRITE DOT1X_NAMED_PIPE_READ DOT1X_GET_IDENTITY \
                VESKEL_BALLOON_HIDE; do
      run_case "$name held by a mutex" squat-event "$name" mutex
      run_case "$name held by a signalled event" squat-event "$name" signalled
    done
    run_case "pipe held by a squatter" squat-pipe
    ;;
  vanish)
    for mode in before-click after-click during-dialog unread-reply; do
      run_case "client gone $mode" vanish "$mode"
    done
    ;;
  repeat)
    run_case "clicks after the identity reply" repeat identity
    run_case "clicks after the interactive-UI reply" repeat interactive
    ;;
  messages)
    run_case "messages sent and posted after the reply, under a debugger" messages debugger
    run_case "messages sent and posted after the reply, no debugger" messages plain
    ;;
  late)
    run_case "an identity request after the reply" late same
    run_case "an interactive-UI request after the reply" late other
    ;;
  eap)
    init='GetInfo type=25 size=24 result=0 initialize=yes'
    tls='GetInfo type=13 size=24 result=0 initialize=yes'
    use_library none
    run_case "no library" startup no-window
    use_library rastls-noui.dll
    run_case "no interactive entry" startup no-window \
      --journal-line 'Attach variant=noui' --journal-line 'Detach outstanding=0'
    use_library rastls-noinfo25.dll
    run_case "no method information for PEAP" startup no-window \
      --journal-line 'Attach variant=noinfo25' \
      --journal-line 'GetInfo type=25 size=24 result=50 initialize=no' \
      --journal-line 'Detach outstanding=0'
    use_library rastls-initfails.dll
    run_case "initialising PEAP fails" startup no-window \
      --journal-line 'Attach variant=initfails' --journal-line "$init" \
      --journal-line 'Initialize type=25 flag=1 result=21' \
      --journal-line 'Initialize type=25 flag=0 result=0' \
      --journal-line 'Detach outstanding=0'
    use_library rastls-tlsinitfails.dll
    run_case "initialising EAP-TLS fails" startup no-window \
      --journal-line 'Attach variant=tlsinitfails' --journal-line "$init" \
      --journal-line 'Initialize type=25 flag=1 result=0' --journal-line "$tls" \
      --journal-line 'Initialize type=13 flag=1 result=21' \
      --journal-line 'Initialize type=25 flag=0 result=0' \
      --journal-line 'Initialize type=13 flag=0 result=0' \
      --journal-line 'Detach outstanding=0'
    # Methods without an initialise entry are usable: the program runs until Exit.
    use_library rastls-noinit.dll
    run_case "methods without an initialise entry" startup window \
      --journal-line 'Attach variant=noinit' \
      --journal-line 'GetInfo type=25 size=24 result=0 initialize=no' \
      --journal-line 'GetInfo type=13 size=24 result=0 initialize=no' \
      --journal-line 'Detach outstanding=0'
    use_library rastls.dll
    run_case "the working library" startup window \
      --journal-line 'Attach variant=default' --journal-line "$init" \
      --journal-line 'Initialize type=25 flag=1 result=0' --journal-line "$tls" \
      --journal-line 'Initialize type=13 flag=1 result=0' \
      --journal-line 'Initialize type=25 flag=0 result=0' \
      --journal-line 'Initialize type=13 flag=0 result=0' \
      --journal-line 'Detach outstanding=0'
    ;;
  *)
    echo "cases.sh: unknown group $group" >&2
    exit 2
    ;;
esac
exit $failed
