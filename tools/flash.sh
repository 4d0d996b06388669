#!/usr/bin/env bash
# Flashes the kl25z image onto a FRDM-KL25Z through OpenOCD and the board's CMSIS-DAP probe
# (OpenSDA with the CMSIS-DAP/DAPLink application), then resets it: `make flash`.
#   OPENOCD_INTERFACE  interface script (default interface/cmsis-dap.cfg)
#   OPENOCD_TARGET     target script    (default target/klx.cfg, the Kinetis KL family)
# Without OpenOCD: copy build/kl25z/corvane-kl25z.bin (or .srec) to the board's USB drive, see
# boards/kl25z/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

elf=build/kl25z/corvane-kl25z.elf
interface="${OPENOCD_INTERFACE:-interface/cmsis-dap.cfg}"
target="${OPENOCD_TARGET:-target/klx.cfg}"

if ! command -v openocd >/dev/null; then
  echo "OpenOCD is not installed (Debian: apt-get install openocd)." >&2
  echo "Without it, copy build/kl25z/corvane-kl25z.bin or .srec to the board's USB drive (boards/kl25z/README.md)." >&2
  exit 1
fi

# An up-to-date build is a no-op; it prints the size report.
cmake --preset kl25z >/dev/null
cmake --build --preset kl25z -j "${JOBS:-$(nproc)}" --target corvane-kl25z

openocd -f "$interface" -c "transport select swd" -f "$target" -c "program $elf verify reset exit"
