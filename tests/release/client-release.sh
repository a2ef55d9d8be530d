#!/usr/bin/env bash
# What a service team gets in the release folder alone is enough for a first round trip: the
# client library, its three headers (the title one carrying this build's display name) and the
# example, which compiles against those headers only and links against that library only.
#
#   client-release.sh WIN32-BUILD-DIR RELEASE-DIR C-COMPILER SCRATCH-DIR   (RELEASE-DIR: unsigned-release.sh's)
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: client-release.sh WIN32-BUILD-DIR RELEASE-DIR C-COMPILER SCRATCH-DIR" >&2; exit 2; }
build=$1 release=$2 cc=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
stage=$(find "$release" -mindepth 1 -maxdepth 1 -type d -name 'VeskelTray-*')
[ -d "$stage" ] || { echo "client-release: no release folder" >&2; exit 1; }

status=0
for file in libveskel_client.a veskel_client.h veskel_client_win32.h veskel_client_title.h \
            example_round_trip.c protocol.md; do
  [ -f "$stage/$file" ] || { echo "client-release: $file is not in the release" >&2; status=1; }
done
[ $status -eq 0 ] || exit 1

name=$(sed -n "s/^VESKEL_PRODUCT_NAME='\(.*\)'\$/\1/p" "$build/generated/release.env")
grep -qxF "#define VC_PROGRAM_TITLE L\"$name\"" "$stage/veskel_client_title.h" || {
  echo "client-release: veskel_client_title.h does not carry the title \"$name\"" >&2; exit 1; }

# The example with a main of a service's own, from the release folder and the system only.
cat >"$scratch/main.c" <<'C'
#include <windows.h>
int AskIdentity(const wchar_t* exePath, HANDLE stopEvent, const unsigned char* connData,
                unsigned int connSize, wchar_t* identity, size_t identityUnits);
int main(void) {
  wchar_t identity[256];
  return AskIdentity(L"VeskelTray.exe", NULL, NULL, 0, identity, 256) ? 0 : 1;
}
C
"$cc" -std=c99 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I "$stage" \
  "$stage/example_round_trip.c" "$scratch/main.c" -L "$stage" -lveskel_client -lwtsapi32 -luserenv -lpsapi -ladvapi32 \
  -static -o "$scratch/example.exe" || { echo "client-release: the example does not build from the release" >&2; exit 1; }
echo "client-release: library, headers and example in the release; the example builds from them alone"
rm -rf "$scratch"
