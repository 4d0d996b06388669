#!/usr/bin/env bash
# The soak: the simulated board with the real firmware for 30 days of virtual time (about two
# minutes of wall time), a random command or burst every 1 to 5 s, then its figures (clock against
# the tick count, free heap, stacks, bytes received, dropped and read, lines executed, the final
# round of commands). Built without sanitizers in the bench preset (build/bench).
#
#   tools/soak.sh [--days N] [--seed N]     N: a whole number; --days at least 1
#   SOAK_BUILD=DIR   another build folder (configured by you; then nothing is configured here)
#   JOBS=N           parallel jobs of the build
# Exit status 0 when everything held, 2 for an unknown or malformed option.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/soak.sh [--days N] [--seed N]"
refuse() { # message: the error, the usage, exit status 2
  printf 'soak.sh: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}
parsed=$(getopt --name soak.sh --options '' --longoptions days:,seed:,help -- "$@") || { echo "$usage" >&2; exit 2; }
eval set -- "$parsed"
args=()
while true; do
  case "$1" in
    --days)
      [[ "$2" =~ ^[0-9]{1,9}$ && "$2" -ge 1 ]] || refuse "--days needs a whole number of days, 1 or more, not '$2'"
      args+=("$1" "$2"); shift 2 ;;
    --seed)
      [[ "$2" =~ ^[0-9]{1,19}$ ]] || refuse "--seed needs a whole number, not '$2'"
      args+=("$1" "$2"); shift 2 ;;
    --help) echo "$usage"; exit 0 ;;
    --) shift; break ;;
  esac
done
[ $# -eq 0 ] || refuse "unexpected argument '$1'"

build=${SOAK_BUILD:-build/bench}
if [ -z "${SOAK_BUILD:-}" ]; then
  tools/deps.sh check
  tools/build.sh bench corvane-soak
else
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target corvane-soak >/dev/null
fi
exec "$build/corvane-soak" "${args[@]}"
