#!/usr/bin/env bash
# Speed of the simulated board: virtual seconds simulated per wall second, for an idle simulated day
# and for a day with a command every second, in the optimised build without sanitizers
# (`cmake --preset bench`, build/bench). BUILD_DIR=DIR builds there instead; JOBS=N sets the parallel
# jobs of the build. Prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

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

run() { # name script: prints one line of figures
  local figures
  figures=$("$build/corvane-sim" --script "$2" --stats 2>&1 >/dev/null | grep '^corvane-sim: .* simulated in')
  printf '%-32s %s\n' "$1" "${figures#corvane-sim: }"
}

echo "corvane-sim speed ($(uname -m), one core, $build)"
run "idle day:" "$work/idle-day.script"
run "day with a command a second:" "$work/busy-day.script"

# Instruction counts of the ARMv6-M port on the qemu board (bench/insncount): the QEMU image under
# our TCG plugin through a fixed serial session. PEER_ELF=path/to/riot.elf adds a side-by-side run
# of a peer image (the RIOT images in ../shared/peer/riot-2023.04).
tools/deps.sh check
tools/build.sh qemu corvane-qemu >/dev/null
mkdir -p build/insncount
gcc -std=gnu11 -O2 -shared -fPIC -Wall -Wextra -Werror -o build/insncount/insntrace.so bench/insncount/insntrace.c
python=python3
"$python" -c 'import elftools' 2>/dev/null || python=/usr/bin/python3 # Debian's python3-pyelftools
echo
"$python" bench/insncount/insncount.py --plugin build/insncount/insntrace.so build/qemu/corvane-qemu.elf
if [ -n "${PEER_ELF:-}" ]; then
  echo
  "$python" bench/insncount/insncount.py --plugin build/insncount/insntrace.so --peer riot "$PEER_ELF"
fi
