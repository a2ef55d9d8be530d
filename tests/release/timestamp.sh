#!/usr/bin/env bash
# A signed release is time-stamped, offline: the test makes its own root, a code-signing
# certificate and a time-stamp authority's certificate issued by it, serves `openssl ts` as an
# RFC 3161 authority on 127.0.0.1 (tsa-responder.py), and makes the whole release with
# VESKEL_SIGN_TIMESTAMP_URL pointing there. osslsigncode must then verify VeskelTray.exe,
# service-sim.exe, reference-service.exe, the kit's windows-check.exe and the MSI against that
# root, each with a time stamp that verifies; BUILDINFO and the release's last line must name the
# signer and the time stamp.
#
#   timestamp.sh WIN32-BUILD-DIR
set -euo pipefail

build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-timestamp.XXXXXX")
tsa_pid=
cleanup() {
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "timestamp: $*"; exit 1; }

# The test's own authority: a root, and two leaf certificates it issues.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veskel test root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/root.key" -out "$work/root.pem" 2>/dev/null
issue() {  # issue NAME SUBJECT EXTENDED-KEY-USAGE
  openssl req -new -newkey rsa:2048 -nodes -subj "$2" -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' "$3" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/root.pem" -CAkey "$work/root.key" -CAcreateserial \
    -days 2 -sha256 -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}
issue signing "/CN=Veskel test code signing" codeSigning
issue tsa "/CN=Veskel test time stamps" timeStamping
printf 'a test password\n' >"$work/password"
openssl pkcs12 -export -inkey "$work/signing.key" -in "$work/signing.pem" -certfile "$work/root.pem" \
  -out "$work/signing.pfx" -passout "file:$work/password"
echo 01 >"$work/tsa-serial"
cat >"$work/tsa.cnf" <<EOF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa-serial
crypto_device = builtin
signer_cert = $work/tsa.pem
certs = $work/root.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF

/usr/bin/python3 "$root/tests/release/tsa-responder.py" "$work/tsa.cnf" "$work/port" 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] || sleep 0.1; done
[ -s "$work/port" ] || { cat "$work/tsa.log"; fail "the time-stamp authority did not start listening"; }
url=http://127.0.0.1:$(cat "$work/port")/
echo "timestamp: the test's time-stamp authority listens at $url"

status=0
VESKEL_SIGN_PFX=$work/signing.pfx VESKEL_SIGN_PASS_FILE=$work/password VESKEL_SIGN_TIMESTAMP_URL=$url \
  "$root/tools/release/make-release.sh" "$build" "$work/out" >"$work/release.log" 2>&1 || status=$?
cat "$work/release.log" "$work/tsa.log"
[ $status -eq 0 ] || fail "make-release.sh failed (exit code $status)"

version=$(sed -n "s/^VESKEL_VERSION='\(.*\)'\$/\1/p" "$build/generated/release.env")
name=VeskelTray-$version
stamped='signed by "/CN=Veskel test code signing", with an RFC 3161 time stamp'
# The kit's own exe (signed when the kit is staged) is read from the kit's zip.
/usr/bin/python3 -m zipfile -e "$work/out/$name-kit.zip" "$work/out"
for file in "$name/VeskelTray.exe" "$name/service-sim.exe" "$name/reference-service.exe" \
  "$name-kit/windows-check/windows-check.exe" "$name.msi"; do
  out=$(osslsigncode verify -CAfile "$work/root.pem" -TSA-CAfile "$work/root.pem" -in "$work/out/$file" 2>&1) \
    || { echo "$out"; fail "$file does not verify against the test's root"; }
  grep -q '^Timestamp time:\|[[:space:]]Timestamp time:' <<<"$out" || { echo "$out"; fail "$file carries no time stamp"; }
  grep -q '^Timestamp Server Signature verification: ok' <<<"$out" \
    || { echo "$out"; fail "$file: its time stamp does not verify"; }
  echo "timestamp: $file verifies, time-stamped at $(sed -n 's/^[[:space:]]*Timestamp time: //p' <<<"$out" | head -n 1)"
  [[ "$file" == "$name-kit/"* ]] && continue  # BUILDINFO names the product folder's files
  line=$(sed -n "s/^$(basename "$file" | sed 's/\./\\./g'): *//p" "$work/out/$name/BUILDINFO")
  [ "$line" = "$stamped" ] || fail "BUILDINFO says of $(basename "$file"): '$line', expected '$stamped'"
done
echo "timestamp: BUILDINFO names the signer and the time stamp of each"
[ "$(grep -c 'openssl ts exit 0' "$work/tsa.log")" -eq 5 ] || fail "the authority did not stamp the five files"
last=$(tail -n 1 "$work/release.log")
[[ "$last" == "make-release: made $name.zip, $name-kit.zip, $name.msi and SHA256SUMS in $work/out, $stamped" ]] \
  || fail "the release's last line: $last"
echo "timestamp: the last line says: $last"
