#!/usr/bin/env bash
# The real board through OpenOCD: flashing and debugging the kl25z image on a FRDM-KL25Z. Both run
# the image check first and refuse an image that fails it: a wrong flash configuration byte at
# 0x40C can lock the chip for good.
#
#   tools/openocd.sh flash   program, verify and reset                                (make flash)
#   tools/openocd.sh debug   OpenOCD's GDB server, gdb-multiarch attached, the image loaded and
#                            the core stopped at main; quitting GDB stops OpenOCD       (make debug)
#
#   OPENOCD_BOARD      board script (default board/frdm-kl25z.cfg: the OpenSDA probe running the
#                      CMSIS-DAP or DAPLink application, SWD)
#   OPENOCD_INTERFACE  another probe's interface script (interface/jlink.cfg ...); then the target
#                      script OPENOCD_TARGET (default target/kl25.cfg) takes the board script's place
#   GDB_PORT           the GDB server's port (default 3333)
#   KL25Z_BUILD        the build folder of the image (default build/kl25z, built here first)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
  flash|debug) ;;
  *) echo "usage: $0 flash|debug" >&2; exit 2 ;;
esac
port=${GDB_PORT:-3333}
if ! [[ "$port" =~ ^[0-9]+$ && "$port" -ge 1 && "$port" -le 65535 ]]; then
  echo "GDB_PORT must be a TCP port number (1 to 65535), not '$port'" >&2
  exit 2
fi

if [ -n "${OPENOCD_INTERFACE:-}" ]; then
  config=(-f "$OPENOCD_INTERFACE" -c "transport select swd" -f "${OPENOCD_TARGET:-target/kl25.cfg}")
else
  config=(-f "${OPENOCD_BOARD:-board/frdm-kl25z.cfg}")
fi

build=${KL25Z_BUILD:-build/kl25z}
elf=$build/corvane-kl25z.elf
[ -n "${KL25Z_BUILD:-}" ] || tools/build.sh kl25z corvane-kl25z

if ! python3 tools/armv6m/image_check.py kl25z "$build"; then
  echo "Refusing to $mode $elf: it fails the image check above." >&2
  exit 1
fi

copy_hint="Without OpenOCD, copy $build/corvane-kl25z.bin or .srec to the board's USB drive (boards/kl25z/README.md)."
if ! command -v openocd >/dev/null; then
  echo "OpenOCD is not installed (Debian: apt-get install openocd; make $mode installs it)." >&2
  echo "$copy_hint" >&2
  exit 1
fi

if [ "$mode" = flash ]; then
  if ! openocd "${config[@]}" -c "program $elf verify reset exit"; then
    echo "OpenOCD could not flash $elf (no probe, or the board is not powered?); its output is above." >&2
    echo "$copy_hint" >&2
    exit 1
  fi
  exit 0
fi

gdb=gdb-multiarch
command -v "$gdb" >/dev/null || { echo "$gdb is not installed (Debian: apt-get install gdb-multiarch)." >&2; exit 1; }
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port is taken (another make debug?): choose another with GDB_PORT=N." >&2
  exit 1
fi
log=$build/openocd.log
openocd "${config[@]}" -c "gdb_port $port" -c "telnet_port disabled" -c "tcl_port disabled" >"$log" 2>&1 &
openocd_pid=$!
trap 'kill "$openocd_pid" 2>/dev/null || true; wait "$openocd_pid" 2>/dev/null || true' EXIT
# OpenOCD listens once it has found the probe and the core; without a probe it stops.
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  if ! kill -0 "$openocd_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "OpenOCD stopped (no probe, or the board is not powered?); its output is above and in $log." >&2
    exit 1
  fi
  sleep 0.1
done
echo "OpenOCD's GDB server is on port $port (its output: $log); quitting GDB stops it."
"$gdb" -q "$elf" -ex "target extended-remote :$port" -ex "monitor reset halt" -ex load \
  -ex "monitor reset halt" -ex "tbreak main" -ex continue
