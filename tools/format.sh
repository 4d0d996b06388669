#!/usr/bin/env bash
# The tree's C and C++ layout (.clang-format): `tools/format.sh` rewrites every tracked source in
# place, `tools/format.sh --check` only lists the files that differ and fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-fix}
case "$mode" in
  fix | --check) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "clang-format is missing: tools/deps.sh check installs it" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' ':!:web/')
if [ "$mode" = fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for the whole tree; its diagnostics name the files that differ.
if report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "${#files[@]} sources in the tree's layout"
  exit 0
fi
echo "These files differ from the tree's layout (run tools/format.sh to rewrite them):"
grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /'
exit 1
