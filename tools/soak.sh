#!/usr/bin/env bash
# The soak: the simulated board with the real firmware for 30 days of virtual time (about two
# minutes of wall time), a random command or burst every 1 to 5 s, then its figures (clock against
# the tick count, free heap, stacks, bytes received, dropped and read, lines executed, the final
# round of commands). Built without sanitizers in the bench preset (build/bench).
#
#   tools/soak.sh [--days N] [--seed N]
#   SOAK_BUILD=DIR   another build folder (configured by you; then nothing is configured here)
# Exit status 0 when everything held.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${SOAK_BUILD:-build/bench}
if [ -z "${SOAK_BUILD:-}" ]; then
  tools/deps.sh check
  cmake --preset bench >/dev/null
fi
cmake --build "$build" -j "${JOBS:-8}" --target corvane-soak >/dev/null
exec "$build/corvane-soak" "$@"
