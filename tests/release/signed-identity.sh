#!/usr/bin/env bash
# A signed program still does its job: a throwaway self-signed code-signing certificate (made
# with openssl, its password in a file) signs a copy of the program and an MSI of it through
# tools/release/sign.sh; osslsigncode verifies both against that certificate with a SHA-256
# digest (and finds no signature on the unsigned program); the signature removed gives back the
# unsigned bytes; then the identity road of the end-to-end cases runs with the signed copy
# under Wine.
#
#   signed-identity.sh SERVICE-SIM.exe VESKELTRAY.exe VERSION
# Needs an X display and the shared prefix: run inside tools/wine-session.
set -euo pipefail

sim=$1 program=$2 version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$PWD/signed.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veskel throwaway code signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'a throwaway password\n' >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signing.pfx" \
  -passout "file:$work/password"

mkdir "$work/bin"
cp "$program" "$work/bin/VeskelTray.exe"
"$root/tools/release/make-msi.sh" "$program" "$version" "$work/VeskelTray.msi"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/bin/VeskelTray.exe" >/dev/null 2>&1; then
  echo "signed-identity: the unsigned program passed verification"; exit 1
fi
VESKEL_SIGN_PFX=$work/signing.pfx VESKEL_SIGN_PASS_FILE=$work/password \
  "$root/tools/release/sign.sh" "$work/bin/VeskelTray.exe" "$work/VeskelTray.msi"
for file in "$work/bin/VeskelTray.exe" "$work/VeskelTray.msi"; do
  out=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$file" 2>&1) \
    || { echo "$out"; echo "signed-identity: $(basename "$file") does not verify"; exit 1; }
  grep -q '^Message digest algorithm *: SHA256' <<<"$out" \
    || { echo "$out"; echo "signed-identity: $(basename "$file") is not signed with SHA-256"; exit 1; }
  grep -qE '^[[:space:]]*Subject: /CN=Veskel throwaway code signing$' <<<"$out" \
    || { echo "$out"; echo "signed-identity: $(basename "$file") has another signer"; exit 1; }
  echo "signed-identity: $(basename "$file") verifies (SHA-256, our throwaway certificate)"
done
# Anyone can check a signed release against a rebuild: without its signature the signed exe
# is the unsigned build, byte for byte.
osslsigncode remove-signature -in "$work/bin/VeskelTray.exe" -out "$work/unsigned.exe" >/dev/null
cmp "$work/unsigned.exe" "$program" || { echo "signed-identity: without its signature the exe differs"; exit 1; }
echo "signed-identity: without its signature the exe is the unsigned build"

"$root/tests/e2e/run-case.sh" "$root/tests/e2e/cases/identity-peap.sim" "$sim" "$work/bin/VeskelTray.exe"
