#!/usr/bin/env bash
# The unsigned release of this build that the release tests read, made once a run (a ctest
# fixture): make-release.sh, what `./dev release` runs, with no signing settings and the commit
# and the source's time from git, into OUT-DIR; its output goes to OUT-DIR.log, whose last line
# a test checks.
#
#   unsigned-release.sh SOURCE-DIR WIN32-BUILD-DIR OUT-DIR
set -euo pipefail

source_dir=$1 build=$2 out=$3
rm -rf "$out" "$out.log"
status=0
env -u VESKEL_SIGN_PFX -u VESKEL_SIGN_PASS_FILE -u VESKEL_SIGN_TIMESTAMP_URL -u VESKEL_COMMIT \
  -u SOURCE_DATE_EPOCH "$source_dir/tools/release/make-release.sh" "$build" "$out" >"$out.log" 2>&1 || status=$?
cat "$out.log"
[ $status -eq 0 ] || { echo "FAILED  make-release.sh exit code $status"; exit 1; }
