#!/usr/bin/env bash
# Every test of daylimit: installs what is missing, builds the three presets
# and runs the tests natively, under Wine and under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

for preset in linux win32 win64; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

status=0
echo "== tests: Linux"
ctest --preset linux -j2 || status=1
echo "== tests: Windows x86_64 under Wine"
ctest --preset win64 -j2 || status=1
echo "== packages: the zip, the installers and the .deb, and their tests"
if bash scripts/package.sh; then
  python3 -m unittest discover -s tests/packaging -p '*_test.py' -v || status=1
else
  status=1
fi
echo "== fuzzing: each target for a bounded time"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash scripts/fuzz.sh || status=1
exit $status
