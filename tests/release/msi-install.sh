#!/usr/bin/env bash
# The MSI under Wine's msiexec, in the prefix it is given (a copy: prefix-copy.sh), one row of a
# table per behaviour, each with the exit code msiexec must give and the state it must leave:
#
#   fresh install                 0     the exe, LICENSE and THIRD-PARTY-NOTICES in
#                                       C:\Program Files\Veskel\, the detection value, one
#                                       Add/Remove Programs entry (publisher, links, icon, no
#                                       modify, no repair); the program then serves the identity
#                                       road from there
#   same version, other bytes     0     the rebuilt x.y.z replaces the installed x.y.z
#   INSTALLDIR on the command line 1603 refused: nothing in C:\users\Public\Veskel, the
#                                       installed product untouched
#   upgrade                       0     the next version replaces it (one product left)
#   downgrade                     1603  refused, the newer one left alone
#   upgrade while the program runs 3010 the new exe waits for a restart (the running one stays);
#                                       after one (wineboot -r) the new bytes are in place
#   repair (the exe deleted)      0     /i with REINSTALL=ALL REINSTALLMODE=amus puts it back
#   uninstall                     0     no file, folder, registry key, product or entry left
#   uninstall while the program runs 0 Wine's msiexec (no Restart Manager) leaves the running
#                                       exe, and only it, with no removal for a restart; once
#                                       the program has ended and it is deleted, nothing is left
# Each installed state also holds the Add/Remove Programs entry's install location,
# C:\Program Files\Veskel\ (ARPINSTALLLOCATION).
#
# Wine's msiexec ends with the installer's code, of which a Unix exit status keeps the low
# eight bits (1603 arrives as 67, 3010 as 194).
#
#   msi-install.sh SERVICE-SIM.exe VESKELTRAY.exe VERSION NEXT-VERSION
# Runs inside tools/wine-session (prefix-copy.sh starts one for the copy). Needs the settings
# make-msi.sh reads (VESKEL_PRODUCT_NAME, VESKEL_PUBLISHER, VESKEL_HELP_URL, VESKEL_ABOUT_URL).
set -euo pipefail

sim=$1 program=$2 version=$3 next=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
product=$VESKEL_PRODUCT_NAME
case_file=$root/tests/e2e/cases/identity-peap.sim
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-msi.XXXXXX")
sim_pid=
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# The packages: the program at this version and the next, and copies of it with other bytes
# (a byte appended, as a rebuild or a signature would change them) at each.
package() {  # package NAME VERSION EXTRA-BYTES
  mkdir "$work/$1"
  cp "$program" "$work/$1/VeskelTray.exe"
  printf '%s' "$3" >>"$work/$1/VeskelTray.exe"
  "$root/tools/release/make-msi.sh" "$work/$1/VeskelTray.exe" "$2" "$work/$1.msi"
  "$root/tools/release/license-files.sh" "$work/$1"  # what make-msi.sh took
}
package old "$version" ''
package rebuilt "$version" 'x'
package new "$next" ''
package newer "$next" 'y'

# shellcheck source=../../tools/wine-prefix.sh
. "$root/tools/wine-prefix.sh"
wine_run() { "$root/tools/wine-run" "$@" </dev/null; }
host_path() { local p=${1#C:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }  # C:\... in the prefix
folder="$WINEPREFIX/drive_c/Program Files/Veskel"
key='HKLM\Software\Veskel\VeskelTray'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The values of registry key $1 (with /s, of its subkeys too) as "KEY|NAME|DATA" lines.
reg_values() {
  wine_run reg query "$@" 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; next }
    NF >= 2 { name = $1; type = $2; sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]*/, ""); print key "|" name "|" $0 }'
}
# Our products in Add/Remove Programs:
# "PRODUCT-CODE VERSION PUBLISHER HELP ABOUT MODIFY REPAIR location=INSTALL-LOCATION".
products() {
  reg_values "$uninstall" /s | awk -F'|' -v name="$product" '
    { k = $1; sub(/.*\\/, "", k); v[k, $2] = $3; keys[k] = 1 }
    END { for (k in keys) if (v[k, "DisplayName"] == name)
            print k, v[k, "DisplayVersion"], v[k, "Publisher"], v[k, "HelpLink"], v[k, "URLInfoAbout"],
                  "modify=" (v[k, "NoModify"] == "0x1" ? "no" : "yes"), "repair=" (v[k, "NoRepair"] == "0x1" ? "no" : "yes"),
                  "location=" v[k, "InstallLocation"] }'
}
# The icon Windows Installer keeps for Add/Remove Programs: the sizes of the cached file.
product_icon() {
  local path
  path=$(reg_values 'HKLM\Software\Classes\Installer\Products' /s | awk -F'|' '$2 == "ProductIcon" { print $3 }')
  [ -n "$path" ] || { echo "no ProductIcon"; return; }
  [ -f "$(host_path "$path")" ] || { echo "ProductIcon $path: no such file"; return; }
  identify -format '%wx%h ' "$(host_path "$path")" 2>/dev/null | sed 's/ $//'
}
# shellcheck source=msi-tables.sh
. "$(dirname "$0")/msi-tables.sh"
installed_files() { (cd "$folder" 2>/dev/null && find . -mindepth 1 | sort | paste -sd' '); }

# What package NAME at VERSION leaves installed, with the exe of package EXE-OF (the one the
# install put in place, or, while a restart is pending, the one still running).
state_of() {  # state_of NAME VERSION [EXE-OF]
  local name=$1 v=$2 exe_of=${3:-$1} problems=() f waiting=
  if [ "$exe_of" != "$name" ]; then
    # The new exe waits beside the running one under a name of the installer's (msi*.tmp).
    waiting=$(cd "$folder" && find . -mindepth 1 -name 'msi*.tmp' | sort | paste -sd' ')
    [ -n "$waiting" ] && cmp -s "$folder/$waiting" "$work/$name/VeskelTray.exe" \
      || problems+=("no waiting copy of $name's exe: ${waiting:-none}")
  fi
  [ "$(installed_files)" = "./LICENSE ./THIRD-PARTY-NOTICES ./VeskelTray.exe${waiting:+ $waiting}" ] \
    || problems+=("files: $(installed_files)")
  cmp -s "$folder/VeskelTray.exe" "$work/$exe_of/VeskelTray.exe" || problems+=("VeskelTray.exe is not $exe_of's")
  for f in LICENSE THIRD-PARTY-NOTICES; do
    cmp -s "$folder/$f" "$work/$name/$f" || problems+=("$f differs")
  done
  local want_values have_values
  want_values="$key|InstallPath|C:\\Program Files\\Veskel\\ $key|Version|$v"
  have_values=$(reg_values "$key" | sed 's/^HKEY_LOCAL_MACHINE/HKLM/' | sort | paste -sd' ')
  [ "$have_values" = "$want_values" ] || problems+=("detection values: $have_values")
  local want_product
  want_product="$(property "$work/$name.msi" ProductCode) $v $VESKEL_PUBLISHER $VESKEL_HELP_URL $VESKEL_ABOUT_URL modify=no repair=no location=C:\\Program Files\\Veskel\\"
  [ "$(products)" = "$want_product" ] || problems+=("Add/Remove Programs: $(products | paste -sd';') (expected $want_product)")
  [ "$(product_icon)" = "16x16 24x24 32x32 48x48" ] || problems+=("icon: $(product_icon)")
  [ "$exe_of" = "$name" ] || restart_pending || problems+=("no replacement pending")
  if [ ${#problems[@]} -gt 0 ]; then printf '%s; ' "${problems[@]}"
  elif [ "$exe_of" = "$name" ]; then echo "$name $v installed"
  else echo "$name $v installed, restart pending"
  fi
}
nothing_left() {
  local problems=()
  [ ! -e "$folder" ] || problems+=("$folder holds: $(installed_files)")
  ! wine_run reg query 'HKLM\Software\Veskel' >/dev/null 2>&1 || problems+=("HKLM\\Software\\Veskel is still there")
  [ -z "$(products)" ] || problems+=("Add/Remove Programs: $(products | paste -sd';')")
  ! reg_values 'HKLM\Software\Classes\Installer\Products' /s | grep -qF "|ProductName|$product" \
    || problems+=("Windows Installer still lists the product")
  [ -z "$(find "$WINEPREFIX/drive_c/windows/Installer" -mindepth 1 2>/dev/null)" ] \
    || problems+=("the installer's cache holds: $(cd "$WINEPREFIX/drive_c/windows/Installer" && find . -mindepth 1 | paste -sd' ')")
  if [ ${#problems[@]} -eq 0 ]; then echo "nothing left"; else printf '%s; ' "${problems[@]}"; fi
}

grep -q '^"ProgramFilesDir"="C:\\\\Program Files"' "$WINEPREFIX/system.reg" \
  || { echo "msi-install: the prefix's registry names no C:\\Program Files (copied before its server saved it?)"; exit 1; }
before=$(nothing_left)
[ "$before" = "nothing left" ] || { echo "msi-install: the prefix is not clean: $before"; exit 1; }

# The program started from its installed path, with the service's title, until told to quit;
# running() waits for its window.
start_program() {
  "$root/tools/wine-run" "$sim" --program 'C:\Program Files\Veskel\VeskelTray.exe' \
    wait-window wait-no-window timeout=120000 exit code=0 </dev/null >"$work/running.out" 2>&1 &
  sim_pid=$!
  local tries=0
  until grep -q '^window found' "$work/running.out"; do
    kill -0 "$sim_pid" 2>/dev/null && [ $tries -lt 600 ] || { tr -d '\r' <"$work/running.out"; return 1; }
    sleep 0.1; tries=$((tries + 1))
  done
}
stop_program() {
  wine_run "$sim" menu-exit wait-no-window >"$work/stop.out" 2>&1 || { tr -d '\r' <"$work/stop.out"; }
  wait "$sim_pid" || { tr -d '\r' <"$work/running.out"; sim_pid=; return 1; }
  sim_pid=
}
restart_pending() {
  wine_run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
    tr -d '\r' | grep -q 'Veskel\\VeskelTray.exe'
}

fail=0
row() {  # row CASE EXPECTED-CODE EXPECTED-STATE STATE-COMMAND... -- /i|/x PACKAGE [PROPERTY=VALUE...]
  local name=$1 code=$2 expected=$3 status=0 state check=()
  shift 3
  while [ "$1" != -- ]; do check+=("$1"); shift; done
  shift
  local args=("$1" "$(wine_host_to_windows "$work/$2.msi")")
  shift 2
  wine_run msiexec "${args[@]}" /qn /l*v "$(wine_host_to_windows "$work/msiexec.log")" "$@" >/dev/null 2>&1 || status=$?
  state=$("${check[@]}")
  if [ "$status" -eq $((code % 256)) ] && [ "$state" = "$expected" ]; then
    printf 'ok      %-32s exit %-4s %s\n' "$name" "$code" "$state"
  else
    printf 'FAILED  %-32s exit %s (expected %s, %s here)  %s\n        expected: %s\n' \
      "$name" "$status" "$code" "$((code % 256))" "$state" "$expected"
    tr -d '\r' <"$work/msiexec.log" | grep -E 'Note|Error|error|Return value [^1]|INSTALLDIR' | tail -n 20 || true
    fail=1
  fi
}
# What an uninstall leaves while the program runs under Wine: the running exe, nothing else,
# and no removal waiting for a restart.
left_while_running() {
  local problems=()
  [ "$(installed_files)" = "./VeskelTray.exe" ] || problems+=("files: $(installed_files)")
  cmp -s "$folder/VeskelTray.exe" "$work/newer/VeskelTray.exe" || problems+=("VeskelTray.exe is not newer's")
  ! restart_pending || problems+=("a removal is pending")
  ! wine_run reg query 'HKLM\Software\Veskel' >/dev/null 2>&1 || problems+=("HKLM\\Software\\Veskel is still there")
  [ -z "$(products)" ] || problems+=("Add/Remove Programs: $(products | paste -sd';')")
  if [ ${#problems[@]} -eq 0 ]; then echo "the running exe left, nothing else"
  else printf '%s; ' "${problems[@]}"; fi
}
public_folder() {
  if [ -e "$WINEPREFIX/drive_c/users/Public/Veskel" ]; then echo "C:\\users\\Public\\Veskel exists"; else state_of rebuilt "$version"; fi
}
expect_state() {  # expect_state STEP WANTED-STATE STATE: a step after a row, in the rows' columns
  if [ "$3" = "$2" ]; then
    printf 'ok      %-32s           %s\n' "$1" "$3"
  else
    echo "FAILED  $1: $3"; fail=1
  fi
}
after_restart() {  # after_restart WAS-PENDING
  local status=0
  wine_run wineboot -r >/dev/null 2>&1 || status=$?
  [ "$1" -eq 1 ] || { echo "no replacement was pending at the restart"; return; }
  restart_pending && { echo "the replacement is still pending after wineboot -r (exit code $status)"; return; }
  state_of newer "$next"
}

row 'fresh install' 0 "old $version installed" state_of old "$version" -- /i old
# The identity road, the program started by its installed path.
read -r -a env_words <<<"$(sed -n 's/^# env: *//p' "$case_file" | tr '\n' ' ')"
status=0
env "${env_words[@]}" "$root/tools/wine-run" "$sim" --program 'C:\Program Files\Veskel\VeskelTray.exe' --debug \
  --script "$(wine_host_to_windows "$case_file")" </dev/null >"$work/road.out" 2>&1 || status=$?
if [ $status -eq 0 ]; then echo "ok      the identity road from C:\\Program Files\\Veskel\\VeskelTray.exe"
else tr -d '\r' <"$work/road.out"; echo "FAILED  the identity road from the installed path (exit code $status)"; fail=1; fi

row 'same version, other bytes' 0 "rebuilt $version installed" state_of rebuilt "$version" -- /i rebuilt
row 'INSTALLDIR on the command line' 1603 "rebuilt $version installed" public_folder -- \
  /i old 'INSTALLDIR=C:\users\Public\Veskel'
row 'upgrade' 0 "new $next installed" state_of new "$next" -- /i new
row 'downgrade' 1603 "new $next installed" state_of new "$next" -- /i old
if start_program; then
  # While it runs, the running exe stays and its replacement waits for the restart.
  row 'upgrade while the program runs' 3010 "newer $next installed, restart pending" state_of newer "$next" new -- /i newer
  pending=0
  ! restart_pending || pending=1
  stop_program || { echo "FAILED  the program did not end"; fail=1; }
  expect_state 'after the program and a restart' "newer $next installed" "$(after_restart $pending)"
else
  echo "FAILED  the installed program did not start"; fail=1
fi
# Repair: Add/Remove Programs offers none; a reinstall of the package puts back what is lost.
# (Wine's msiexec does not repair with /fa, neither by the package's path nor by the product
# code: the runbook gives the REINSTALL form, which both Windows and Wine take.)
rm -f "$folder/VeskelTray.exe"
row 'repair (the exe deleted)' 0 "newer $next installed" state_of newer "$next" -- \
  /i newer REINSTALL=ALL REINSTALLMODE=amus
row 'uninstall' 0 "nothing left" nothing_left -- /x newer
row 'install again' 0 "newer $next installed" state_of newer "$next" -- /i newer
if start_program; then
  # Wine's msiexec (no Restart Manager) cannot delete the running exe and leaves it, without a
  # removal for the restart: the only trace, gone once deleted after the program's end.
  row 'uninstall while the program runs' 0 "the running exe left, nothing else" left_while_running -- /x newer
  stop_program || { echo "FAILED  the program did not end"; fail=1; }
  rm -f "$folder/VeskelTray.exe"
  rmdir "$folder" 2>/dev/null || true
  expect_state 'the exe deleted after its end' "nothing left" "$(nothing_left)"
else
  echo "FAILED  the installed program did not start"; fail=1
fi
exit $fail
