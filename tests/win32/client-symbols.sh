#!/usr/bin/env bash
# The client library's static library exports exactly the calls its public headers declare,
# plus names inside the library's own C++ namespace (vc_internal), which no C caller can
# clash with; nothing else of its sources (byte helpers above all) is a global symbol. And it
# has no writable data symbol of its own, local ones included: its system-call table and every
# other table are read-only data, nothing a service's memory holds to be pointed elsewhere.
# (The section names the assembler adds, ".data" and ".bss", hold nothing and are no symbols of ours.)
#
#   client-symbols.sh NM ARCHIVE HEADER...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: client-symbols.sh NM ARCHIVE HEADER..." >&2; exit 2; }
nm=$1 archive=$2
shift 2

declared=$(grep -ohE '\bVc[A-Za-z0-9]+\(' "$@" | tr -d '(' | sort -u)
# Global defined symbols, the i686 C prefix "_" taken off (x86_64 has none).
defined=$("$nm" -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sed 's/^_//' | sort -u)
[ -n "$declared" ] && [ -n "$defined" ] || { echo "client-symbols: nothing declared or defined" >&2; exit 1; }

status=0
while read -r symbol; do
  # x86_64 objects reach data through a global .refptr.NAME: it is NAME's.
  symbol=${symbol#.refptr.}
  case "$symbol" in
    _ZN11vc_internal*|ZN11vc_internal*) continue ;;  # i686 and x86_64 manglings
  esac
  if ! grep -qxF "$symbol" <<<"$declared"; then
    echo "client-symbols: $symbol is a global symbol but no public call" >&2
    status=1
  fi
done <<<"$defined"
while read -r call; do
  if ! grep -qxF "$call" <<<"$defined"; then
    echo "client-symbols: $call is declared but not defined by the library" >&2
    status=1
  fi
done <<<"$declared"
writable=$("$nm" --defined-only "$archive" | awk 'NF == 3 && $2 ~ /^[bBdDgGsSCvV]$/ && $3 !~ /^\./ { print $2, $3 }')
if [ -n "$writable" ]; then
  echo "client-symbols: writable data symbols:" >&2
  echo "$writable" >&2
  status=1
fi
[ $status -eq 0 ] && echo "client-symbols: $(wc -l <<<"$declared") public calls, nothing else global, no writable data"
exit $status
