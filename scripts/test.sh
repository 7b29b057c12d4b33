#!/usr/bin/env bash
# Every test of daylimit: installs what is missing, builds the three presets
# and runs the tests natively, under Wine and under Xvfb. Ends with a note of
# each suite: passed, failed or skipped (and why), its time, and the counts
# of the CTest tests it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

for preset in linux win32 win64; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

results=$PWD/build/test-results
rm -rf "$results"
mkdir -p "$results"
passed=0
failed=0
skipped=0
notes=()
suite_results=

duration() {
  if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}
# The counts of the JUnit files the suite's CTest runs left in a folder. A
# test that did not run because another failed counts as failed, as in CTest.
counts() {
  python3 - "$1" <<'EOF'
import glob
import sys
import xml.etree.ElementTree as tree

passed = failed = skipped = 0
for path in glob.glob(sys.argv[1] + "/*.xml"):
    for case in tree.parse(path).getroot().iter("testcase"):
        reason = case.find("skipped")
        if case.get("status") == "run":
            passed += 1
        elif reason is not None and (reason.get("message", "").startswith("SKIP_") or reason.get("message") == "Disabled"):
            skipped += 1
        else:
            failed += 1
if passed + failed + skipped:
    print(f"; {passed + failed + skipped} CTest tests: {passed} passed, {failed} failed, {skipped} skipped")
EOF
}
suite() {
  local name=$1 start=$SECONDS result
  shift
  echo "== $name"
  suite_results=$results/$((passed + failed + skipped + 1))
  mkdir -p "$suite_results"
  if "$@"; then
    result=passed
    passed=$((passed + 1))
  else
    result=failed
    failed=$((failed + 1))
    echo "== FAILED: $name"
  fi
  notes+=("$result: $name: $(duration $((SECONDS - start)))$(counts "$suite_results")")
}
skip() {
  echo "== skipped: $1: $2"
  skipped=$((skipped + 1))
  notes+=("skipped: $1: $2")
}
ctest_preset() {
  ctest --preset "$1" -j2 --output-junit "$suite_results/$1.xml"
}
# The same where every i386 program runs through qemu-i386.
ctest_preset_through_qemu() {
  bash scripts/qemu-i386-namespace.sh ctest --preset "$1" -j2 --output-junit "$suite_results/$1.xml"
}
packages() {
  bash scripts/package.sh && python3 -m unittest discover -s tests/packaging -p '*_test.py' -v
}
under_systemd() {
  DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results python3 tests/systemd/test_package_under_systemd.py -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results python3 tests/systemd/test_accounts_under_systemd.py -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results python3 tests/systemd/test_leftovers_under_systemd.py -v
}

suite "tests: Linux" ctest_preset linux
# The packages first: each Windows suite installs its own build's installer.
suite "packages: the zip, the installers and the .deb, and their tests" packages
if reason=$(python3 tests/systemd/container.py cannot-boot); then
  skip "Linux package under systemd" "$reason"
else
  suite "Linux package under systemd" under_systemd
fi
suite "Windows x86_64 build under 64-bit Wine" ctest_preset win64
# The i686 release: natively where the kernel runs 32-bit programs; elsewhere,
# or when DAYLIMIT_I686_THROUGH_QEMU=1, through qemu-i386 in a namespace of
# its own; skipped with the reason where neither can be done.
if [ -z "${DAYLIMIT_I686_THROUGH_QEMU:-}" ] && bash scripts/kernel-runs-32-bit.sh; then
  suite "Windows i686 release under 32-bit Wine" ctest_preset win32
elif reason=$(bash scripts/qemu-i386-namespace.sh cannot-run); then
  skip "Windows i686 release under 32-bit Wine" "32-bit programs run neither natively nor through qemu here: $reason"
else
  suite "Windows i686 release under 32-bit Wine through qemu-i386" ctest_preset_through_qemu win32
fi
suite "fuzzing: each target for a bounded time" env FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh

echo "== summary"
printf '%s\n' "${notes[@]}"
echo "suites: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
