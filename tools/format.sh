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
differ=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    differ+=("$f")
  fi
done
if [ ${#differ[@]} -ne 0 ]; then
  echo "These files differ from the tree's layout (run tools/format.sh to rewrite them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "${#files[@]} sources in the tree's layout"
