#!/usr/bin/env bash
# Signs a PE file or an MSI in place with Authenticode, SHA-256, when a certificate is given:
#
#   sign.sh FILE...
#
#   VESKEL_SIGN_PFX            the PKCS#12 file with the code-signing certificate and its key
#   VESKEL_SIGN_PASS_FILE      a file holding its password (read by osslsigncode itself: the
#                              password is never on a command line)
#   VESKEL_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server; none by default (the signature
#                              then holds only as long as the certificate)
# Without VESKEL_SIGN_PFX it does nothing. Works with osslsigncode 2.5 and 2.9.
set -euo pipefail

[ -n "${VESKEL_SIGN_PFX:-}" ] || exit 0
[ -r "$VESKEL_SIGN_PFX" ] || { echo "sign: cannot read VESKEL_SIGN_PFX ($VESKEL_SIGN_PFX)" >&2; exit 1; }
[ -r "${VESKEL_SIGN_PASS_FILE:-}" ] || { echo "sign: VESKEL_SIGN_PASS_FILE must name a readable file" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing (./dev setup installs it)" >&2; exit 1; }

stamp=()
[ -z "${VESKEL_SIGN_TIMESTAMP_URL:-}" ] || stamp=(-ts "$VESKEL_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  rm -f "$file.signed"
  osslsigncode sign -pkcs12 "$VESKEL_SIGN_PFX" -readpass "$VESKEL_SIGN_PASS_FILE" -h sha256 \
    -n "${VESKEL_PRODUCT_NAME:-Veskel Credential Helper}" "${stamp[@]}" \
    -in "$file" -out "$file.signed" >/dev/null
  chmod --reference="$file" "$file.signed"
  mv -f "$file.signed" "$file"
  echo "signed $(basename "$file")"
done
