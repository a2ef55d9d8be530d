#!/usr/bin/env bash
# What signature a PE file or an MSI carries, in one line of BUILDINFO's words:
#
#   signature.sh FILE   ->  unsigned
#                           signed by "SUBJECT", with an RFC 3161 time stamp
#                           signed by "SUBJECT", without a time stamp
#
# SUBJECT is the signer's certificate subject as osslsigncode prints it (/CN=...). Only what the
# file says is read: whether its chain is trusted is for the verifier (docs/release.md), so
# osslsigncode's verdict is not this script's exit code.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: signature.sh FILE" >&2; exit 2; }
[ -r "$1" ] || { echo "signature: cannot read $1" >&2; exit 1; }
if ! command -v osslsigncode >/dev/null; then
  echo "signature: osslsigncode is missing (./dev setup installs it)" >&2; exit 1
fi
out=$(osslsigncode verify -in "$1" 2>&1 || true)
# The first subject after the "Signer's certificate" heading is the signer's own.
subject=$(awk '/^Signer.s certificate:/ { signer = 1 } signer && /Subject:/ { sub(/^[ \t]*Subject: */, ""); print; exit }' <<<"$out")
if [ -z "$subject" ]; then
  if grep -qE 'No signature found|file has no signature' <<<"$out"; then echo unsigned; exit 0; fi
  echo "$out" >&2
  echo "signature: $1 has a signature whose signer osslsigncode does not show" >&2
  exit 1
fi
if grep -q 'Timestamp time:' <<<"$out"; then
  echo "signed by \"$subject\", with an RFC 3161 time stamp"
else
  echo "signed by \"$subject\", without a time stamp"
fi
