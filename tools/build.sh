#!/usr/bin/env bash
# Configures a preset's build folder when it needs it and builds targets there, briefly: nothing is
# printed when the targets are up to date (so `make run` goes straight to the firmware).
#
#   tools/build.sh [--configure] PRESET [TARGET...]    default target: all
#   --configure   configure even when the folder is configured already (make check)
#   JOBS=N        parallel jobs (default: the number of cores)
#
# A configured folder reconfigures itself when a CMakeLists.txt changes; it is configured again when
# CMakePresets.json is newer than it, and made afresh when another generator made it.
set -euo pipefail
cd "$(dirname "$0")/.."

always=0
if [ "${1:-}" = --configure ]; then
  always=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--configure] PRESET [TARGET...]" >&2; exit 2; }
preset=$1
shift

dir=build/$preset
cache=$dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "$dir was made by another CMake generator: configuring it afresh"
  rm -rf "$dir"
fi
if [ "$always" = 1 ] || [ ! -f "$dir/build.ninja" ] || [ CMakePresets.json -nt "$cache" ]; then
  cmake --preset "$preset" >/dev/null  # warnings and errors go to stderr
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(all)
# A dry run tells whether anything is to be done without its "no work to do" line.
if (cd "$dir" && ninja -n "${targets[@]}") | grep -qx 'ninja: no work to do.'; then
  exit 0
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
