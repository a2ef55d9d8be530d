#!/usr/bin/env bash
# The release folder that make-release.sh put together from this build carries what an
# integrator reads beside the program: the service simulator and the reference service, each
# with its README, and the protocol with the security notes it links to; each listed in the
# folder's SHA256SUMS with its hash.
#
#   folder-contents.sh WIN32-BUILD-DIR RELEASE-DIR   (RELEASE-DIR: unsigned-release.sh's)
set -euo pipefail

build=$1 release=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
folder=$(find "$release" -mindepth 1 -maxdepth 1 -type d -name 'VeskelTray-*')
[ -n "$folder" ] || { echo "FAILED  no release folder"; exit 1; }

fail=0
# A document's text with its links' targets left out: those point at the places in the zip
# (tests/release/shipped-links.py checks them), the rest is the source's, byte for byte.
unlinked() { sed -E 's/\]\([^)]*\)/]()/g' "$1"; }
check() {  # check FILE-IN-FOLDER SOURCE-FILE
  local name=$1 source=$2 sum read=cat
  [[ "$name" != *.md ]] || read=unlinked
  if [ ! -f "$folder/$name" ] || ! cmp -s <("$read" "$folder/$name") <("$read" "$source"); then
    echo "FAILED  $name: missing or not the same bytes as $source"; fail=1; return
  fi
  sum=$(sha256sum <"$folder/$name" | cut -d' ' -f1)
  if grep -qx "$sum  $name" "$folder/SHA256SUMS"; then echo "ok      $name"; else echo "FAILED  $name: not in SHA256SUMS"; fail=1; fi
}
check service-sim.exe "$build/bin/service-sim.exe"
check service-sim-README.md "$root/tools/service-sim/README.md"
check reference-service.exe "$build/bin/reference-service.exe"
check reference-service-README.md "$root/tools/reference-service/README.md"
check protocol.md "$root/docs/protocol.md"
check security.md "$root/docs/security.md"
exit $fail
