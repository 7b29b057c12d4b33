#!/usr/bin/env bash
# Builds daylimit's libFuzzer targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, every check fatal) in build/fuzz and runs each
# one after the other for a bounded time, starting from the seed corpus in
# fuzz/corpus/<target>/. The reproducers kept in fuzz/regressions/<target>/
# run first. Any crash, leak, undefined behaviour, failed check, time-out or
# memory blow-up fails the script.
#
#   FUZZ_SECONDS      seconds of fuzzing per target (default 45)
#   FUZZ_TARGETS      the targets to run (default: all), e.g. "integer_text line_reader"
#   FUZZ_BUILD_JOBS   build jobs (default 2)
#   CXX               the clang++ to use (default: clang++, else clang++-14)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-45}
build=build/fuzz
all_targets=(integer_text line_reader date_text record_line web_site)
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"

# Longest input per target: the line reader needs room past its 4096-byte
# buffer, the page past its 64 KiB body; the others read short texts.
max_len_of() {
  case "$1" in
    line_reader) echo 20000 ;;
    web_site) echo 70000 ;;
    *) echo 4096 ;;
  esac
}

compiler=${CXX:-}
if [ -z "$compiler" ]; then
  compiler=$(command -v clang++ || command -v clang++-14 || true)
fi
if [ -z "$compiler" ] || ! "$compiler" --version 2>/dev/null | grep -qi clang; then
  echo "fuzz: clang++ not found (run scripts/setup.sh)" >&2
  exit 2
fi

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
echo "== fuzz: build ($compiler)"
cmake -S . -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DDAYLIMIT_BUILD_TESTS=OFF -DDAYLIMIT_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" --target daylimit_fuzzers -j "${FUZZ_BUILD_JOBS:-2}"

symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1:symbolize=1"

# The last "cov:" line of a libFuzzer log, as "runs cov ft corpus".
figures_of() {
  local log=$1 runs cov ft corp
  local line
  line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -E -n 's/^#([0-9]+).*/\1/p' <<<"$line")
  cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
  corp=$(sed -E -n 's/.* corp: ([0-9]+\/[0-9A-Za-z]+).*/\1/p' <<<"$line")
  echo "${runs:--} ${cov:--} ${ft:--} ${corp:--}"
}

status=0
summary=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    status=1
    summary+=("$target missing - - - - -")
    continue
  fi
  seeds="fuzz/corpus/$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  result=ok

  # The kept reproducers, each run once: they must pass.
  shopt -s nullglob
  regressions=(fuzz/regressions/"$target"/*)
  shopt -u nullglob
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== fuzz: $target, ${#regressions[@]} kept reproducer(s)"
    if ! "$binary" "${regressions[@]}" >"$build/logs/$target.regressions.log" 2>&1; then
      tail -n 60 "$build/logs/$target.regressions.log"
      result=regression
      status=1
    fi
  fi

  echo "== fuzz: $target for ${seconds}s"
  rc=0
  "$binary" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -max_len="$(max_len_of "$target")" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target failed (exit $rc); the end of $log:"
    tail -n 80 "$log"
    ls -1 "$artifacts" | sed "s|^|  found: $artifacts/|"
    [ "$result" = ok ] && result="FAILED"
    status=1
  fi
  summary+=("$target $result $(figures_of "$log")")
done

echo
echo "== fuzz: ${seconds}s per target"
printf '%-14s %-10s %12s %7s %7s %12s\n' target result runs cov ft corpus
for row in "${summary[@]}"; do
  # shellcheck disable=SC2086
  printf '%-14s %-10s %12s %7s %7s %12s\n' $row
done
exit $status
