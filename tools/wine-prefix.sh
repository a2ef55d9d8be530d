# Shared by wine-run and wine-session: bring the prefix named by $WINEPREFIX to life.
# Sourced, not run.

# The prefix's architecture: what it was made with, else what $WINEARCH asks for a new one.
# An existing prefix keeps its architecture, and Wine refuses a WINEARCH that differs from it.
wine_prefix_arch() {
  if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then echo win64
  elif [ -d "$WINEPREFIX/drive_c/windows/system32" ]; then echo win32
  else echo "${WINEARCH:-win32}"
  fi
}

# Starts the prefix's wineserver (persistent, detached from every caller's output) if none runs,
# creates the prefix on first use and warms it up so that explorer and services start with
# their output on /dev/null. Serialised by a lock beside the prefix; nothing started here may
# inherit the lock's descriptor, or the long-lived server would hold the lock for ever.
# A prefix that cannot be made, or whose set-up fails, fails the caller.
wine_prefix_ready() {
  local lock="$WINEPREFIX.lock"
  (
    flock 9
    WINEARCH=$(wine_prefix_arch)
    export WINEARCH
    if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
      # We just started the server: nothing of this prefix runs yet.
      local changed=0
      if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
        [ -d "$WINEPREFIX/drive_c/windows/system32" ] || {
          echo "wine-prefix: cannot make a $WINEARCH prefix in $WINEPREFIX" >&2; exit 1; }
        changed=1
      fi
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
      # The Windows version the prefix reports: $VESKEL_WINE_VERSION (winxp, win7, win10,
      # win2k, ...), Windows 7 unless a stage asks for another, set explicitly so that a change
      # of Wine's own default cannot move it; it takes effect from the next process on.
      local want=${VESKEL_WINE_VERSION:-win7} mark="$WINEPREFIX/.veskel-version"
      if [ "$(cat "$mark" 2>/dev/null)" != "$want" ]; then
        wine reg add 'HKCU\Software\Wine' /v Version /d "$want" /f </dev/null >/dev/null 2>&1 9>&- || {
          echo "wine-prefix: cannot set Windows version $want in $WINEPREFIX" >&2; exit 1; }
        echo "$want" >"$mark"
        changed=1
      fi
      if [ $changed -eq 1 ]; then
        # A new prefix's registry lives in its server's memory until the server ends (or half
        # a minute later): end it once, so that a copy of the prefix taken from now on holds
        # the whole registry (Program Files, the Windows version), then start it again.
        wine_prefix_stop 9>&-
        wineserver -p </dev/null >/dev/null 2>&1 9>&- || exit 1
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
      fi
      wine_prefix_install_extras 9>&-
    fi
  ) 9>"$lock"
}

# Set-up that must follow a fresh server (the stand-in EAP library).
# Files named in $VESKEL_SYSTEM32_FILES (colon-separated) go into the system directory as a
# 32-bit program sees it, placed by a 32-bit process (system-file.exe) so that WoW64 redirects
# them where the program under test will look (in a 64-bit prefix that is not the host's
# drive_c/windows/system32). Unset, it names the stand-in EAP method library of the build that
# holds the prefix (BUILD/win32/PREFIX beside BUILD/win32/bin/rastls.dll).
# In a 64-bit prefix the 64-bit system directory gets a marked decoy of the stand-in
# ($VESKEL_DECOY_FILE, unset: bin/rastls-decoy.dll), which a correct 32-bit program never loads.
wine_prefix_install_extras() {
  local f bin
  bin="$(dirname "$WINEPREFIX")/bin"
  local files=${VESKEL_SYSTEM32_FILES-"$bin/rastls.dll"}
  local IFS=:
  for f in $files; do
    [ -f "$f" ] || continue
    wine "$bin/system-file.exe" put "$(wine_host_to_windows "$f")" "$(basename "$f")" \
      </dev/null >/dev/null 2>&1 || { echo "wine-prefix: cannot place $f in $WINEPREFIX" >&2; return 1; }
  done
  local decoy=${VESKEL_DECOY_FILE-"$bin/rastls-decoy.dll"}
  if [ "$WINEARCH" = win64 ] && [ -n "$decoy" ] && [ -f "$decoy" ]; then
    cp -f "$decoy" "$WINEPREFIX/drive_c/windows/system32/rastls.dll"
  fi
  return 0
}

# The Windows form of a host path, through drive Z: (the whole host file system).
wine_host_to_windows() {
  local p=$1
  case "$p" in /*) ;; *) p=$PWD/$p ;; esac
  echo "Z:${p//\//\\}"
}

wine_prefix_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
