#!/usr/bin/env bash
# Every test of daylimit: installs what is missing, builds the three presets
# and runs the tests natively, under Wine and under Xvfb. Ends with a note of
# each suite: passed, failed or skipped (and why), its time, and the counts
# of the CTest tests and unittest cases it ran, the skips among them named.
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
# The counts of the CTest and unittest runs the suite left in its folder
# (scripts/suite_counts.py); it exits 3 when nothing but skips ran.
counts() {
  python3 scripts/suite_counts.py "$1"
}
suite() {
  local name=$1 start=$SECONDS result
  shift
  echo "== $name"
  suite_results=$results/$((passed + failed + skipped + 1))
  mkdir -p "$suite_results"
  local note code=0
  if "$@"; then
    result=passed
  else
    result=failed
    echo "== FAILED: $name"
  fi
  note=$(counts "$suite_results") || code=$?
  # A suite that ran nothing but skips did not pass.
  if [ "$result" = passed ] && [ "$code" -eq 3 ]; then result=skipped; fi
  case $result in
    passed) passed=$((passed + 1)) ;;
    skipped) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
  notes+=("$result: $name: $(duration $((SECONDS - start)))$note")
}
skip() {
  echo "== skipped: $1: $2"
  skipped=$((skipped + 1))
  notes+=("skipped: $1: $2")
}
# Each test's output is kept whole (its end where it is long) in the JUnit
# file, so that the skips of the GoogleTest and unittest runs inside a test
# are counted.
ctest_output=(--test-output-size-passed 1048576 --test-output-size-failed 1048576 --test-output-truncation tail)
ctest_preset() {
  ctest --preset "$1" -j2 "${ctest_output[@]}" --output-junit "$suite_results/$1.xml"
}
# The same where every i386 program runs through qemu-i386.
ctest_preset_through_qemu() {
  bash scripts/qemu-i386-namespace.sh ctest --preset "$1" -j2 "${ctest_output[@]}" --output-junit "$suite_results/$1.xml"
}
# A unittest run whose output is also kept for the counts.
unittest_run() {
  local log=$suite_results/$1.unittest.log
  shift
  "$@" 2>&1 | tee "$log"
}
packages() {
  bash scripts/package.sh &&
    unittest_run packaging python3 -m unittest discover -s tests/packaging -p '*_test.py' -v
}
under_systemd() {
  DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run package python3 tests/systemd/test_package_under_systemd.py -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run accounts python3 tests/systemd/test_accounts_under_systemd.py -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run leftovers python3 tests/systemd/test_leftovers_under_systemd.py -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run channel python3 tests/systemd/test_channel_under_systemd.py \
      --probe build/linux/tests/e2e/guard/channel_probe -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run asks python3 tests/systemd/test_asks_under_systemd.py \
      --probe build/linux/tests/e2e/guard/channel_probe --standin build/linux/tests/e2e/guard/notification_standin -v &&
    DAYLIMIT_SYSTEMD_EVIDENCE=$suite_results unittest_run web python3 tests/systemd/test_web_under_systemd.py -v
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
