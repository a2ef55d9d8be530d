#!/usr/bin/env bash
# The licence and the notices: LICENSE is the Apache License 2.0 as Debian ships it and the README
# names it; THIRD-PARTY-NOTICES names exactly the toolchain pieces that the links of the shipped
# exes and of the kit's stand-in DLL took (their linker maps). Then the check itself, on altered
# copies: a map with an archive the notices do not name, a piece named for the wrong exe, a notice
# missing its line, a stale line, and a map with no toolchain input must each fail, with the name
# in its message.
#
#   notices.sh SOURCE-DIR BUILD-DIR
set -euo pipefail

source_dir=$1 build=$2
check=$source_dir/tools/release/notices-check.py
notices=$source_dir/THIRD-PARTY-NOTICES
maps=$build/link-maps
work=$(mktemp -d "${TMPDIR:-/tmp}/veskel-notices.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
note() { echo "$1"; [ "${1%% *}" != FAILED ] || fail=1; }

if cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/Apache-2.0; then
  note "ok      LICENSE is the Apache License 2.0 (/usr/share/common-licenses/Apache-2.0)"
else
  note "FAILED  LICENSE is not the Apache License 2.0 text of /usr/share/common-licenses/Apache-2.0"
fi
if grep -q 'Apache License, Version 2.0' "$source_dir/README.md" && grep -q '(LICENSE)' "$source_dir/README.md"; then
  note "ok      README.md names the licence and links LICENSE"
else
  note "FAILED  README.md does not name the Apache License 2.0 and LICENSE"
fi
for exe in VeskelTray service-sim reference-service standin_default windows-check; do
  [ -s "$maps/$exe.map" ] || { note "FAILED  no linker map $maps/$exe.map (built without it?)"; exit 1; }
done

# The toolchain's folder, as the map spells it, for the altered copies.
libdir=$(grep -m1 -oE '^/[^ (]*/libmingw32\.a' "$maps/VeskelTray.map" | sed 's|/libmingw32\.a$||')
sim_member=$(grep -m1 -E '^/[^ (]*/libpthread\.a\(' "$maps/service-sim.map")
sed '/^  libpthread\.a /,/^  [^ ]/{/^  libpthread\.a /d;/^                        /d}' "$notices" >"$work/no-pthread"
grep -q '^  libpthread\.a ' "$work/no-pthread" && { note "FAILED  could not drop libpthread.a from a copy"; exit 1; }
sed 's/^  libpsapi\.a       S R  /  libpsapi.a     T S R  /' "$notices" >"$work/psapi-for-both"
cmp -s "$notices" "$work/psapi-for-both" && { note "FAILED  could not claim libpsapi.a for both in a copy"; exit 1; }
sed "/^Archive member included/a $libdir/libquadmath.a(quadmath_snprintf.o)\n                              x.o (quadmath_snprintf)" \
  "$maps/VeskelTray.map" >"$work/extra.map"
sed "/^Archive member included/a $sim_member\n                              x.o (pthread_create)" "$maps/VeskelTray.map" >"$work/pthread-in-t.map"
grep -v -E '^(/|LOAD /)' "$maps/VeskelTray.map" >"$work/ours-only.map"

# expected exit code | what the output must name | notices | maps
cases=(
  "0|and nothing else|$notices|T=$maps/VeskelTray.map S=$maps/service-sim.map R=$maps/reference-service.map W=$maps/standin_default.map C=$maps/windows-check.map"
  "1|links libquadmath.a, which the notices do not name for T|$notices|T=$work/extra.map S=$maps/service-sim.map R=$maps/reference-service.map"
  "1|links libpthread.a, which the notices do not name for T|$notices|T=$work/pthread-in-t.map S=$maps/service-sim.map R=$maps/reference-service.map"
  "1|links libpthread.a, which the notices do not name for S|$work/no-pthread|T=$maps/VeskelTray.map S=$maps/service-sim.map R=$maps/reference-service.map"
  "1|the notices name libpsapi.a for T, which its link did not take|$work/psapi-for-both|T=$maps/VeskelTray.map S=$maps/service-sim.map R=$maps/reference-service.map"
  "1|no toolchain input in the map|$notices|T=$work/ours-only.map"
)
for row in "${cases[@]}"; do
  IFS='|' read -r want text file map_args <<<"$row"
  read -r -a map_list <<<"$map_args"
  status=0
  out=$("$check" "$file" "$build" "${map_list[@]}" 2>&1) || status=$?
  if [ "$status" = "$want" ] && grep -qF -- "$text" <<<"$out"; then
    note "ok      $(basename "$file") with ${map_args//$work\//}: exit $status, \"$text\""
  else
    echo "$out"
    note "FAILED  $(basename "$file") with ${map_args//$work\//}: exit $status (expected $want and \"$text\")"
  fi
done
exit $fail
