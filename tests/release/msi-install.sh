#!/usr/bin/env bash
# The MSI under Wine's msiexec, in the prefix it is given (a copy: prefix-copy.sh): installs
# quietly per machine into C:\Program Files\Veskel\ (that one file); the installed program
# serves the identity road when started from there; the next version replaces it (one product
# left, the newer), and the older one then refuses to install; removing it leaves no file, no
# folder and no product behind.
#
#   msi-install.sh SERVICE-SIM.exe VESKELTRAY.exe VERSION NEXT-VERSION
# Runs inside tools/wine-session (prefix-copy.sh starts one for the copy).
set -euo pipefail

sim=$1 program=$2 version=$3 next=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
product='Veskel Credential Helper'
case_file=$root/tests/e2e/cases/identity-peap.sim
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/tools/release/make-msi.sh" "$program" "$version" "$work/old.msi"
"$root/tools/release/make-msi.sh" "$program" "$next" "$work/new.msi"

# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
wine_run() { "$root/tools/wine-run" "$@" </dev/null; }
folder="$WINEPREFIX/drive_c/Program Files/Veskel"
fail() {  # the last msiexec's log, then the failure
  [ ! -f "$work/msiexec.log" ] || tr -d '\r' <"$work/msiexec.log" | grep -E 'INSTALLDIR|ProgramFilesFolder|Note|Error|Return value' | tail -n 40
  echo "msi-install: VeskelTray.exe in the prefix: $(find "$WINEPREFIX/drive_c" -name VeskelTray.exe | paste -sd' ')"
  echo "msi-install: $*"
  exit 1
}

# "VERSION KEY" of each installed product of ours, from the uninstall keys msiexec writes.
products() {
  wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk -v name="$product" '
      /^HKEY_/ { if (shown == name) print version, key; key = $0; shown = ""; version = "" }
      $1 == "DisplayName" { sub(/^[ \t]*DisplayName[ \t]+REG_SZ[ \t]+/, ""); shown = $0 }
      $1 == "DisplayVersion" { version = $3 }
      END { if (shown == name) print version, key }'
}
msiexec() {  # msiexec /i|/x FILE.msi
  local status=0
  wine_run msiexec "$1" "$(wine_host_to_windows "$2")" /qn /l*v "$(wine_host_to_windows "$work/msiexec.log")" >"$work/msiexec.out" 2>&1 || status=$?
  [ $status -eq 0 ] || fail "msiexec $1 $(basename "$2") /qn: exit code $status"
  echo "msiexec $1 $(basename "$2") /qn: exit code 0"
}
installed_files() { (cd "$folder" && find . -mindepth 1 | sort | paste -sd' '); }

grep -q '^"ProgramFilesDir"="C:\\\\Program Files"' "$WINEPREFIX/system.reg" \
  || fail "the prefix's registry names no C:\\Program Files (copied before its server saved it?)"
[ ! -e "$folder" ] || fail "the prefix already holds $folder"
[ -z "$(products)" ] || fail "the prefix already has the product: $(products)"

msiexec /i "$work/old.msi"
[ "$(installed_files)" = "./VeskelTray.exe" ] || fail "installed: $(installed_files), expected VeskelTray.exe alone"
cmp -s "$folder/VeskelTray.exe" "$program" || fail "the installed VeskelTray.exe differs from the program"
[ "$(products | cut -d' ' -f1 | paste -sd' ')" = "$version" ] || fail "products after install: $(products)"
echo "installed: C:\\Program Files\\Veskel\\VeskelTray.exe, product $version"

# The identity road, the program started by its installed path.
read -r -a env_words <<<"$(sed -n 's/^# env: *//p' "$case_file" | tr '\n' ' ')"
status=0
env "${env_words[@]}" "$root/tools/wine-run" "$sim" --program 'C:\Program Files\Veskel\VeskelTray.exe' --debug \
  --script "$(wine_host_to_windows "$case_file")" </dev/null >"$work/road.out" 2>&1 || status=$?
tr -d '\r' <"$work/road.out"
[ $status -eq 0 ] || fail "the identity road from the installed path failed (exit code $status)"

msiexec /i "$work/new.msi"
[ "$(products | cut -d' ' -f1 | paste -sd' ')" = "$next" ] || fail "products after the upgrade: $(products | paste -sd';'), expected $next alone"
[ "$(installed_files)" = "./VeskelTray.exe" ] || fail "after the upgrade: $(installed_files)"
echo "upgraded: one product left, $next"
# The older version refuses to go over the newer one and changes nothing.
status=0
wine_run msiexec /i "$(wine_host_to_windows "$work/old.msi")" /qn >/dev/null 2>&1 || status=$?
[ $status -ne 0 ] || fail "msiexec /i old.msi over the newer version: exit code 0"
[ "$(products | cut -d' ' -f1 | paste -sd' ')" = "$next" ] || fail "products after the refused downgrade: $(products | paste -sd';')"
echo "msiexec /i old.msi over $next: refused (exit code $status), $next left alone"

msiexec /x "$work/new.msi"
[ ! -e "$folder" ] || fail "after removal $folder still holds: $(installed_files)"
[ -z "$(products)" ] || fail "after removal the product is still registered: $(products)"
echo "removed: no file, no folder, no product left"
