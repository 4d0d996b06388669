#!/usr/bin/env bash
# The firmware on QEMU's microbit machine (the qemu board), its serial line on this terminal.
#   tools/qemu.sh run     build the qemu board if needed and start it                 (make qemu)
#   tools/qemu.sh debug   the same, halted at reset, with GDB's server on GDB_PORT    (make qemu-debug)
#   GDB_PORT=N            the GDB server's TCP port on this machine (default 1234)
# In the terminal: no echo (the firmware echoes nothing); Enter sends CR; Ctrl-A X quits QEMU.
set -euo pipefail
cd "$(dirname "$0")/.."

elf=build/qemu/corvane-qemu.elf
mode="${1:-run}"
case "$mode" in
  run|debug) ;;
  *) echo "usage: $0 run|debug" >&2; exit 2 ;;
esac
port=${GDB_PORT:-1234}
if [ "$mode" = debug ] && ! [[ "$port" =~ ^[0-9]+$ && "$port" -ge 1 && "$port" -le 65535 ]]; then
  echo "GDB_PORT must be a TCP port number (1 to 65535), not '$port'" >&2
  exit 2
fi

if [ "$mode" = debug ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port is taken (another make qemu-debug?): choose another with GDB_PORT=N." >&2
  exit 1
fi

if [ "$mode" = debug ]; then tools/deps.sh qemu-debug; else tools/deps.sh qemu; fi
tools/build.sh qemu corvane-qemu

qemu=(qemu-system-arm -M microbit -display none -serial mon:stdio -kernel "$elf")
if [ "$mode" = debug ]; then
  echo "QEMU waits for GDB on port $port. In another terminal:"
  echo "  gdb-multiarch $elf -ex 'target remote :$port' -ex 'break main' -ex 'continue'"
  echo "A breakpoint instruction (an unused vector, a HardFault) stops there too."
  qemu+=(-gdb "tcp:127.0.0.1:$port" -S)
fi
echo "Ctrl-A X quits QEMU."
exec "${qemu[@]}"
