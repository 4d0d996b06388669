#!/usr/bin/env bash
# The firmware on QEMU's microbit machine (the qemu board), its serial line on this terminal.
#   tools/qemu.sh run     build the qemu board if needed and start it      (make qemu)
#   tools/qemu.sh debug   the same, halted at reset, with GDB's server on port 1234 (make qemu-debug)
# In the terminal: no echo (the firmware echoes nothing); Enter sends CR; Ctrl-A X quits QEMU.
set -euo pipefail
cd "$(dirname "$0")/.."

elf=build/qemu/corvane-qemu.elf
mode="${1:-run}"
case "$mode" in
  run|debug) ;;
  *) echo "usage: $0 run|debug" >&2; exit 2 ;;
esac

tools/deps.sh "$mode"

# An up-to-date build is a no-op; the build prints the memory use of the image.
cmake --preset qemu >/dev/null
cmake --build --preset qemu -j "${JOBS:-$(nproc)}" --target corvane-qemu

qemu=(qemu-system-arm -M microbit -display none -serial mon:stdio -kernel "$elf")
if [ "$mode" = debug ]; then
  gdb=gdb-multiarch
  command -v arm-none-eabi-gdb >/dev/null && gdb=arm-none-eabi-gdb
  echo "QEMU waits for GDB on port 1234. In another terminal:"
  echo "  $gdb $elf -ex 'target remote :1234'"
  echo "then 'break main' and 'continue'. A breakpoint instruction (an unused vector) stops there."
  qemu+=(-s -S)
fi
echo "Ctrl-A X quits QEMU."
exec "${qemu[@]}"
