#!/usr/bin/env bash
# daylimit's benchmarks: builds build/bench (-O2, Google Benchmark from the
# system's libbenchmark-dev) and prints one table per section, after a line
# naming the machine. The figures are printed, never checked: nothing here
# fails on a number, only on a build or a run that breaks.
#
#   BENCH_SECTIONS      the sections to run (default: all), e.g. "core" or "footprint,windows"
#   BENCH_REPETITIONS   runs of each core benchmark; the table shows the median (default 5)
#   BENCH_BUILD_JOBS    build jobs (default 2)
#   BENCH_FOOTPRINT_SECONDS  how long the footprint section runs the two programs (default 60)
#   BENCH_FOOTPRINT_WM  the footprint display's window manager: none or openbox (default none)
#
# A section is a function bench_<name> below that prints its own table; it
# is listed in `sections`, and the programs it needs from build/bench in
# `bench_targets`, which are built once before any section runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
sections=(core footprint windows)
bench_targets=(core_benchmark floor_gtk daylimit_bench)

selected=${BENCH_SECTIONS:-${sections[*]}}
read -r -a run_sections <<<"${selected//,/ }"

build_benchmarks() {
  local generator=()
  [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
  echo "== bench: build"
  cmake -S . -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DDAYLIMIT_BUILD_TESTS=OFF -DDAYLIMIT_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target "${bench_targets[@]}" -j "${BENCH_BUILD_JOBS:-2}" >/dev/null
}

print_machine() {
  local model compiler
  model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo
  echo "Machine: ${model:-unknown CPU}, $(nproc) CPUs, $(uname -sr)"
  echo "Built:   $("$compiler" --version | head -n 1), -O2; $(date -u '+%Y-%m-%d %H:%M UTC')"
}

# The core: one tick, one save (with fsync) and the start-up, in ns per
# operation. The files are written below build/bench/work, on the disk the
# repository is on.
bench_core() {
  local json="$build/core.json" log="$build/core.log" work="$PWD/$build/work"
  mkdir -p "$work"
  DAYLIMIT_BENCH_DIR="$work" "$build/bench/core_benchmark" \
    --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_display_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json >"$log" 2>&1 || {
    cat "$log"
    return 1
  }
  python3 - "$json" "${BENCH_REPETITIONS:-5}" "${LC_ALL:-${LC_TIME:-${LANG:-no locale}}}" <<'EOF'
import json
import sys

with open(sys.argv[1]) as f:
    report = json.load(f)

# What each benchmark measures, in the table's words.
what = {
    "BM_Tick": "one tick: TForm1::Timer1Timer",
    "BM_TickCore": "  total + status text + limit",
    "BM_TodayTotalSeconds": "  running total (clock read)",
    "BM_StatusText": "  status text",
    "BM_DailyLimit": "  limit from the conf line",
    "BM_Save": "one save of record.txt, fsync",
    "BM_TodayDateText": "  today's date text",
    "BM_StartUp": "start-up accounting, real files",
}
to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
rows = {}
for entry in report["benchmarks"]:
    name = entry.get("run_name", entry["name"]).split("/")[0]
    kind = entry.get("aggregate_name")
    if kind not in ("median", "stddev", None):
        continue
    scale = to_ns[entry.get("time_unit", "ns")]
    row = rows.setdefault(name, {})
    if kind is None:
        # One run: its iteration count; the times come from the aggregates.
        row.setdefault("iterations", entry["iterations"])
        row.setdefault("median", (entry["real_time"] * scale, entry["cpu_time"] * scale))
        continue
    row[kind] = (entry["real_time"] * scale, entry["cpu_time"] * scale)

context = report["context"]
print()
print(f"Core: median of {sys.argv[2]} runs; files on {context.get('work_file_system', '?')} "
      f"at {context.get('work_folder', '?')}; date settings from {sys.argv[3]}")
print(f"| {'benchmark':<21} | {'what':<32} | {'ns/op':>12} | {'CPU ns/op':>12} | {'spread':>7} | {'iterations':>10} |")
print(f"|{'-' * 23}|{'-' * 34}|{'-' * 13}:|{'-' * 13}:|{'-' * 8}:|{'-' * 11}:|")
for name in [n for n in what if n in rows] + [n for n in rows if n not in what]:
    row = rows[name]
    real, cpu = row["median"]
    spread = f"{100 * row['stddev'][0] / real:.1f}%" if "stddev" in row and real else "-"
    print(f"| {name:<21} | {what.get(name, ''):<32} | {real:>12,.1f} | {cpu:>12,.1f} | {spread:>7} | {row['iterations']:>10,} |")
EOF
}

# The Linux program against the floor, a bare GTK 3 window with a label set
# every second: both at once on one Xvfb display, so that the other work on
# the machine weighs on both alike. daylimit here is build/bench's own copy,
# whose shutdown tool does not exist; the product is never started.
bench_footprint() {
  local floor="$build/bench/floor_gtk" daylimit="$build/bench/bin/daylimit"
  if grep -a -q -e /sbin/shutdown -e /sbin/poweroff "$daylimit"; then
    echo "bench: $daylimit names a real shutdown tool; not starting it" >&2
    return 1
  fi
  python3 bench/footprint.py --floor "$floor" --daylimit "$daylimit" \
    --seconds "${BENCH_FOOTPRINT_SECONDS:-60}" --window-manager "${BENCH_FOOTPRINT_WM:-none}"
}

# The Windows programs: each exe's size and the DLLs it imports. An exe that
# is not there is built from its preset; one that is there is measured as
# it is.
bench_windows() {
  local preset exe triplet
  for preset in win32 win64; do
    exe="build/$preset/daylimit.exe"
    if [ ! -f "$exe" ]; then
      echo "== bench: build $exe"
      [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" --target daylimit -j "${BENCH_BUILD_JOBS:-2}" >/dev/null
    fi
  done
  echo
  echo "Windows: the exes as built by their presets; DLLs from the import table (objdump -p);"
  echo "current: whether the build tree has nothing left to rebuild for it (ninja -n)"
  printf '| %-6s | %-24s | %-10s | %-7s | %7s | %6s | %s |\n' build exe "build type" current bytes KiB "DLLs imported"
  printf '|%s|%s|%s|%s|%s:|%s:|%s|\n' -------- -------------------------- ------------ --------- -------- ------- ---------------
  for preset in win32 win64; do
    exe="build/$preset/daylimit.exe"
    case $preset in
      win32) triplet=i686-w64-mingw32 ;;
      win64) triplet=x86_64-w64-mingw32 ;;
    esac
    local bytes type dlls current=no
    bytes=$(stat -c %s "$exe")
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
    dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: *//p' | paste -s -d ' ')
    if ninja -C "build/$preset" -n daylimit 2>/dev/null | grep -q 'no work to do'; then current=yes; fi
    printf '| %-6s | %-24s | %-10s | %-7s | %7s | %6.1f | %s |\n' "$preset" "$exe" "$type" "$current" "$bytes" \
      "$(awk "BEGIN { print $bytes / 1024 }")" "$dlls"
  done
}

build_benchmarks
print_machine
status=0
for section in "${run_sections[@]}"; do
  if ! declare -F "bench_$section" >/dev/null; then
    echo "bench: no section $section" >&2
    status=1
    continue
  fi
  "bench_$section" || status=1
done
exit $status
