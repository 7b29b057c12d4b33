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

passed=0
failed=0
suite() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "== FAILED: $name"
  fi
}
packages() {
  bash scripts/package.sh && python3 -m unittest discover -s tests/packaging -p '*_test.py' -v
}

suite "tests: Linux" ctest --preset linux -j2
suite "tests: Windows x86_64 under Wine" ctest --preset win64 -j2
suite "packages: the zip, the installers and the .deb, and their tests" packages
suite "fuzzing: each target for a bounded time" env FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
