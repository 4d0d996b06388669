#!/usr/bin/env bash
# Installs the Debian packages a make goal needs and are missing, saying which: `run` for building
# and starting the simulated board, `web` for its page too, `check` for everything, `qemu` and
# `qemu-debug` for QEMU and its GDB, `release` for the release image, `flash` and `debug` for the real
# board through OpenOCD, `bench` for the benchmarks (the simulator, QEMU and the trace plugin). Where a goal runs a package's command, the command on PATH counts (a
# self-built OpenOCD or QEMU does), not the package.
set -euo pipefail

build_pkgs=(cmake ninja-build make g++)
# The simulator's web server: Boost.Beast (in libboost-dev) and a JSON library, both header-only;
# the simulated KL25Z: Unicorn executes its Thumb code, libelf reads the image's ELF file.
run_pkgs=("${build_pkgs[@]}" libboost-dev nlohmann-json3-dev libunicorn-dev libelf-dev)
# The page is bundled with Node.js tools from npm; its tests drive Debian's Chromium.
check_pkgs=("${run_pkgs[@]}" chromium googletest libgtest-dev libbenchmark-dev python3
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
  qemu-system-arm gdb-multiarch gcc clang libclang-rt-14-dev cppcheck clang-tidy clang-format python3-pyelftools gtkwave)

arm_pkgs=("${build_pkgs[@]}" gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  binutils-arm-none-eabi python3 python3-pyelftools)
qemu_pkgs=("${arm_pkgs[@]}" qemu-system-arm)

case "${1:-check}" in
  run | web) wanted=("${run_pkgs[@]}") ;;
  check) wanted=("${check_pkgs[@]}") ;;
  qemu) wanted=("${qemu_pkgs[@]}") ;;
  qemu-debug) wanted=("${qemu_pkgs[@]}" gdb-multiarch) ;;
  release) wanted=("${arm_pkgs[@]}" git) ;;
  flash) wanted=("${arm_pkgs[@]}" openocd) ;;
  debug) wanted=("${arm_pkgs[@]}" openocd gdb-multiarch) ;;
  bench) wanted=("${run_pkgs[@]}" "${qemu_pkgs[@]}" gcc) ;;
  *) echo "usage: $0 run|web|check|qemu|qemu-debug|release|flash|debug|bench" >&2; exit 2 ;;
esac

# The packages whose command is what the goals run, and that command.
declare -A command_of=([cmake]=cmake [ninja-build]=ninja [make]=make [g++]=g++ [gcc]=gcc [python3]=python3 [git]=git
  [qemu-system-arm]=qemu-system-arm [gdb-multiarch]=gdb-multiarch [openocd]=openocd)

missing=()
for p in "${wanted[@]}"; do
  if [ -n "${command_of[$p]:-}" ]; then
    command -v "${command_of[$p]}" >/dev/null || missing+=("$p")
  elif ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js and npm may come from elsewhere than Debian (a Node.js build that bundles npm): the commands count.
case "${1:-check}" in
  web | check)
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      missing+=(nodejs npm)
    fi
    ;;
esac
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Not root and no sudo: install ${missing[*]} by hand." >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
