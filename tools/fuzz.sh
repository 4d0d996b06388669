#!/usr/bin/env bash
# The long fuzzing campaign (`make fuzz`): builds the fuzz preset, then runs each libFuzzer target
# for a set time from its seed corpus (fuzz/corpus/<target>) and the corpus grown by earlier
# campaigns (build/fuzz/campaign/<target>/corpus), and prints per target the executions, the
# executions per second, the corpus growth and the crashes found.
#
#   tools/fuzz.sh [TARGET...]        default: every target (util shell board)
#   FUZZ_SECONDS=600                 time per target (default 10 minutes)
#   FUZZ_BUILD=build/fuzz            build folder of the fuzz preset (configured and built here
#                                    when it is the default one)
#
# A crash leaves its input in build/fuzz/campaign/<target>/crash-*; turn it into a regression case:
# copy it to fuzz/regressions/<target>/ (replayed by the fuzz_regressions tests of tests/fuzz_smoke.cmake).
# Exit status: 0 when no target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build/fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(util shell board)

if [ -z "${FUZZ_BUILD:-}" ]; then
  tools/deps.sh check
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${JOBS:-8}"
fi

status=0
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz-$t"
  if [ ! -x "$bin" ]; then
    echo "$bin is missing: build the fuzz preset first" >&2
    status=1
    continue
  fi
  work="$build/campaign/$t"
  mkdir -p "$work/corpus"
  log="$work/last-run.log"
  before=$(find "$work/corpus" -type f | wc -l)
  echo "== fuzz-$t for ${seconds}s (log: $log)"
  rc=0
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  after=$(find "$work/corpus" -type f | wc -l)
  crashes=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -m1 -E 'invariant broken|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error|ERROR: libFuzzer' "$log" || true
  fi
  summary+=("$(printf 'fuzz-%-6s %12s executions %8s exec/s  corpus %s -> %s  crashes %s  exit %s' \
    "$t" "${execs:-?}" "${rate:-?}" "$before" "$after" "$crashes" "$rc")")
done

echo
echo "Campaign: ${seconds}s per target"
printf '%s\n' "${summary[@]}"
exit $status
