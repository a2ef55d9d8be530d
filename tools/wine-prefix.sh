# Shared by wine-run and wine-session: bring the prefix named by $WINEPREFIX to life.
# Sourced, not run.

# Starts the prefix's wineserver (persistent, detached from every caller's output) if none runs,
# creates the prefix on first use and warms it up so that explorer and services start with
# their output on /dev/null. Serialised by a lock beside the prefix; nothing started here may
# inherit the lock's descriptor, or the long-lived server would hold the lock for ever.
wine_prefix_ready() {
  local lock="$WINEPREFIX.lock"
  (
    flock 9
    if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
      # We just started the server: nothing of this prefix runs yet.
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      fi
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
      wine_prefix_install_extras
    fi
  ) 9>"$lock"
}

# Hook for set-up that must follow a fresh server (the stand-in EAP library, settings).
# Files named in $VESKEL_SYSTEM32_FILES (colon-separated) are copied into the prefix's system
# directory when they are newer than the copy there; a 32-bit program's GetSystemDirectoryW is
# C:\windows\system32 in a win32 prefix. Unset, it names the stand-in EAP method library of
# the build that holds the prefix (BUILD/win32/wineprefix beside BUILD/win32/bin/rastls.dll).
wine_prefix_install_extras() {
  local f sys="$WINEPREFIX/drive_c/windows/system32"
  local files=${VESKEL_SYSTEM32_FILES-"$(dirname "$WINEPREFIX")/bin/rastls.dll"}
  local IFS=:
  for f in $files; do
    [ -f "$f" ] || continue
    [ "$f" -nt "$sys/$(basename "$f")" ] && cp -f "$f" "$sys/"
  done
  return 0
}

wine_prefix_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
