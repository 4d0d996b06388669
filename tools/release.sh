#!/usr/bin/env bash
# The release of the last commit (`make release`): the kl25z image built afresh with the build stamp
# at the commit's time (SOURCE_DATE_EPOCH), so one commit gives the same .bin, .srec and .hex in any
# folder on any day, with no folder path in them. Written to build/release/corvane-VERSION/:
# corvane-kl25z.elf/.bin/.srec/.hex/.map/.dis, size-report.txt, stack-report.txt and image-check.txt (each
# naming the version), SHA256SUMS. VERSION: `git describe` (cmake/version.cmake). The ELF
# names its sources from the checkout's root (run GDB there).
#
#   JOBS=N   parallel jobs of the build
# An image that fails its checks is not released (exit status 1).
set -euo pipefail
cd "$(dirname "$0")/.."

epoch=$(git log -1 --format=%ct 2>/dev/null) || {
  echo "release.sh: not a git checkout, so no commit time for the build stamp" >&2
  exit 1
}
version=$(cmake -P cmake/version.cmake)
case "$version" in
  *-dirty) echo "release.sh: uncommitted changes: the release is of the last commit plus them ($version)" >&2 ;;
esac
export SOURCE_DATE_EPOCH=$epoch

build=build/release/kl25z
out=build/release/corvane-$version
echo "Release $version: the kl25z image, build stamp $(date -u -d "@$epoch" '+%b %e %Y %H:%M:%S') UTC"
cmake --preset release -DCORVANE_VERSION="$version" >/dev/null
# From scratch: the stamp's time comes from the environment, which the build does not track.
cmake --build --preset release -j "${JOBS:-$(nproc)}" --clean-first --target corvane-kl25z >/dev/null

rm -rf "$out"
mkdir -p "$out"
for suffix in elf bin srec hex map dis; do
  cp "$build/corvane-kl25z.$suffix" "$out/"
done
checked=1
{ echo "corvane $version"; python3 tools/kl25z/size_report.py --check "$build"; } >"$out/size-report.txt" || checked=0
{ echo "corvane $version"; python3 tools/kl25z/stack_report.py "$build"; } >"$out/stack-report.txt" || checked=0
{ echo "corvane $version"; python3 tools/armv6m/image_check.py kl25z "$build"; } >"$out/image-check.txt" || checked=0
if [ "$checked" = 0 ]; then
  cat "$out"/*.txt >&2
  rm -rf "$out"
  echo "release.sh: the image fails its checks (above): no release" >&2
  exit 1
fi
(cd "$out" && sha256sum corvane-kl25z.* size-report.txt stack-report.txt image-check.txt >SHA256SUMS)
echo "Written to $out:"
(cd "$out" && cat SHA256SUMS)
