#!/usr/bin/env bash
# make check: every board built and every test run.
#
# The static analysis (ctest's static_analysis.*) reads nothing a build makes, only the sources and
# the compile commands that configuring the host, kl25z and qemu builds writes; so it starts once the
# builds are configured and runs beside them, its report shown when they are done. The other tests
# run once everything is built. The exit status is 0 only if every build and every test passed.
#
#   JOBS=N   parallel jobs of the builds and of ctest (default: the number of cores)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

for preset in kl25z qemu fuzz host; do
  cmake --preset "$preset" >/dev/null || exit 1 # warnings and errors go to stderr
done

analysis=build/host/static-analysis.log
ctest --preset host -j 2 -R '^static_analysis\.' >"$analysis" 2>&1 &
analysing=$!

built=0
{ tools/build.sh kl25z all board-check && tools/build.sh qemu all board-check && tools/build.sh fuzz &&
  tools/build.sh host all corvane-soak; } || built=$? # the soak program: its option checks are tested

analysed=0
wait "$analysing" || analysed=$?
echo "Static analysis (beside the builds):"
cat "$analysis"
if [ "$built" != 0 ]; then
  echo "check: a build failed (above)" >&2
  exit 1
fi

tested=0
ctest --preset host -j "$jobs" -E '^static_analysis\.' || tested=$?
if [ "$analysed" != 0 ]; then
  echo "check: the static analysis failed (its report is above the other tests)" >&2
fi
[ "$analysed" = 0 ] && [ "$tested" = 0 ]
