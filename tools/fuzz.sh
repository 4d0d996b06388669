#!/usr/bin/env bash
# The long fuzzing campaign (`make fuzz`): builds the fuzz preset, then runs each libFuzzer target
# for a set time from its seed corpus (fuzz/corpus/<target>) and the corpus grown by earlier
# campaigns (build/fuzz/campaign/<target>/corpus), and prints per target the executions, the
# executions per second, the corpus growth, the crashes found and the time it ran. Ctrl-C stops the
# campaign: the running target is reported as interrupted, the ones after it as not run.
#
#   tools/fuzz.sh [TARGET...]        default: every target (util shell board script)
#   FUZZ_SECONDS=600                 time per target (default 10 minutes)
#   FUZZ_BUILD=build/fuzz            build folder of the fuzz preset (configured and built here
#                                    when it is the default one)
#
# A crash leaves its input in build/fuzz/campaign/<target>/crash-*; turn it into a regression case:
# copy it to fuzz/regressions/<target>/ (replayed by the fuzz_regressions tests of tests/fuzz_smoke.cmake).
# Exit status: 0 when no target crashed; 130 when interrupted without a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build/fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(util shell board script)

if [ -z "${FUZZ_BUILD:-}" ]; then
  tools/deps.sh check
  tools/build.sh fuzz  # JOBS=N: parallel jobs
fi

# Ctrl-C reaches the running fuzzer too, which stops at once (libFuzzer then exits with 72): the
# campaign ends there and reports what ran, that one target as interrupted.
interrupted=0
trap 'interrupted=1' INT

status=0
summary=()
campaign_start=$SECONDS
for t in "${targets[@]}"; do
  if [ "$interrupted" = 1 ]; then
    summary+=("$(printf 'fuzz-%-6s not run' "$t")")
    continue
  fi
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
  start=$SECONDS
  rc=0
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  elapsed=$((SECONDS - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  after=$(find "$work/corpus" -type f | wc -l)
  crashes=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  # 72: libFuzzer's exit after SIGINT; 130: stopped by SIGINT before it took the signal over.
  if [ "$interrupted" = 1 ] && { [ "$rc" -eq 72 ] || [ "$rc" -eq 130 ]; }; then
    result=interrupted
  elif [ "$rc" -ne 0 ]; then
    result="failed (exit $rc)"
    status=1
    grep -m1 -E 'invariant broken|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error|ERROR: libFuzzer' "$log" || true
  else
    result=done
  fi
  summary+=("$(printf 'fuzz-%-6s %6ss %12s executions %8s exec/s  corpus %s -> %s  crashes %s  %s' \
    "$t" "$elapsed" "${execs:-?}" "${rate:-?}" "$before" "$after" "$crashes" "$result")")
done

echo
if [ "$interrupted" = 1 ]; then
  echo "Campaign interrupted after $((SECONDS - campaign_start))s (planned: ${seconds}s per target)"
else
  echo "Campaign: ${seconds}s per target, $((SECONDS - campaign_start))s in all"
fi
printf '%s\n' "${summary[@]}"
[ "$status" -ne 0 ] && exit "$status"
[ "$interrupted" = 1 ] && exit 130
exit 0
