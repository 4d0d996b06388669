#!/usr/bin/env bash
# The benchmarks, printed as figures (nothing is asserted):
# - the simulated board's speed: virtual seconds simulated per wall second, for an idle simulated day
#   and for a day with a command every second, in the optimised build without sanitizers
#   (`cmake --preset bench`, build/bench); each the median of RUNS runs (default 5) pinned to one core
#   when taskset is there, with the minimum and maximum beside it;
# - the simulated KL25Z's speed running the product image (build/kl25z): the idle day (CHIP_RUNS runs,
#   default 1), and the wall time of the transcript suite's scripts that run on it;
# - the receive path in virtual time (bench/receive.cpp): the shortest safe pause after bursts that
#   overflow the receive buffer, and the largest paste that arrives whole, over the poll's phases;
# - instruction and cycle counts of the ARMv6-M port on the qemu board (bench/insncount): the QEMU
#   image under our TCG plugin through a fixed serial session. PEER_ELF=path/to/peer.elf adds the same
#   run of a peer image (the RIOT images beside the project in ../shared/peer/riot-2023.04) and the
#   side-by-side table in cycles.
# BUILD_DIR=DIR builds the simulator there instead; JOBS=N sets the parallel jobs of the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh bench

if [ -n "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DBOARD=host -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF >/dev/null
  build=$BUILD_DIR
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target corvane-sim >/dev/null
else
  tools/build.sh bench corvane-sim  # JOBS=N: parallel jobs
  build=build/bench
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'wait 24h\n' >"$work/idle-day.script"
# Each send waits for the quiet after the previous answer, which comes well within the second.
awk 'BEGIN { for (i = 0; i < 86400; i++) printf "send time\\r\nwait 1s\n" }' >"$work/busy-day.script"

runs=${RUNS:-5}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')")

run() { # name script [option...]: the median, minimum and maximum wall time of the runs, and the median's figures
  local i figures=()
  for ((i = 0; i < runs; i++)); do
    figures+=("$("${pin[@]}" "$build/corvane-sim" "${@:3}" --script "$2" --stats 2>&1 >/dev/null |
      sed -n 's/^corvane-sim: \(.* simulated in \([0-9.]*\) s wall.*\)/\2 \1/p')")
  done
  printf '%s\n' "${figures[@]}" | sort -n | awk -v name="$1" -v n="$runs" '
    { wall[NR] = $1; line[NR] = substr($0, length($1) + 2) }
    END { m = int((NR + 1) / 2); printf "%-32s %s (median of %d; wall %s to %s s)\n", name, line[m], n, wall[1], wall[NR] }'
}

echo "corvane-sim speed ($(uname -m), ${pin[*]:-not pinned}, $build)"
run "idle day:" "$work/idle-day.script"
run "day with a command a second:" "$work/busy-day.script"

tools/build.sh kl25z all >/dev/null
chip=(--image build/kl25z/corvane-kl25z.bin)
runs=${CHIP_RUNS:-1} run "simulated KL25Z, idle day:" "$work/idle-day.script" "${chip[@]}"
mapfile -t scripts < <(python3 tools/transcript.py runs-on chip tests/transcripts/*.script)
start=$(date +%s.%N)
for script in "${scripts[@]}"; do
  "${pin[@]}" "$build/corvane-sim" "${chip[@]}" --script "$script" >/dev/null
done
echo "simulated KL25Z, transcript suite: ${#scripts[@]} scripts in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }') s wall"

# The receive path's figures, in virtual time (bench/receive.cpp).
echo
tools/build.sh bench corvane-receive >/dev/null
echo "receive path (the simulated board, virtual time):"
build/bench/corvane-receive

# The plugin and the analysis run on Debian's python3, for which python3-pyelftools is installed.
tools/build.sh qemu corvane-qemu >/dev/null
mkdir -p build/insncount
gcc -std=gnu11 -O2 -shared -fPIC -Wall -Wextra -Werror -o build/insncount/insntrace.so bench/insncount/insntrace.c
echo
bench/insncount/insncount.py --plugin build/insncount/insntrace.so --json "$work/ours.json" build/qemu/corvane-qemu.elf
if [ -n "${PEER_ELF:-}" ]; then
  echo
  bench/insncount/insncount.py --plugin build/insncount/insntrace.so --peer riot --json "$work/peer.json" \
    --label "$(basename "$PEER_ELF") (RIOT 2023.04)" "$PEER_ELF"
  echo
  bench/insncount/compare.py "$work/ours.json" "$work/peer.json"
fi
