#!/usr/bin/env bash
# actionlint as ./dev lint runs it: the repository's workflows pass, and a copy of the Windows
# workflow with an unknown runner label and an undefined expression property fails with both.
#
#   actionlint.sh NODE-MODULES-DIR
set -euo pipefail

modules=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
lint=$root/tools/actionlint/lint.cjs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

node "$lint" "$modules" "$root"/.github/workflows/*.yml || { echo "actionlint.sh: the workflows have findings"; failed=1; }
sed -e 's/runs-on: windows-2022/runs-on: windows-2O22/' -e 's/github\.workspace/github.workspaces/' \
  "$root/.github/workflows/windows.yml" >"$work/broken.yml"
status=0
node "$lint" "$modules" "$work/broken.yml" >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ $status = 1 ] || { echo "actionlint.sh: a broken workflow gave exit $status"; failed=1; }
grep -q 'windows-2O22.*\[runner-label\]' "$work/out" || { echo "actionlint.sh: the runner label went unnoticed"; failed=1; }
grep -q 'workspaces.*\[expression\]' "$work/out" || { echo "actionlint.sh: the expression went unnoticed"; failed=1; }
exit $failed
