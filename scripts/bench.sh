#!/usr/bin/env bash
# daylimit's benchmarks: builds build/bench (-O2, Google Benchmark from the
# system's libbenchmark-dev) and prints one table per section, after a line
# naming the machine. The figures are printed, never checked: nothing here
# fails on a number, only on a build or a run that breaks; goals are printed
# as met or not.
#
#   bash scripts/bench.sh [--peers]
#
#   --peers             first installs with apt-get the programs a Linux user
#                       would pick instead, measured beside daylimit (without
#                       it they are measured only if they are installed)
#   BENCH_SECTIONS      the sections to run (default: all), e.g. "core" or "footprint,windows"
#   BENCH_REPETITIONS   runs of each core benchmark; the table shows the median (default 5)
#   BENCH_BUILD_JOBS    build jobs (default 2)
#   BENCH_FOOTPRINT_SECONDS  how long the footprint section runs each program (default 60)
#   BENCH_FOOTPRINT_WM  the footprint display's window manager: none or openbox (default none)
#   BENCH_WEB_SECONDS   how long the web section watches the idle guard and daylimit-web (default 60)
#
# A section is a function bench_<name> below that prints its own table; it
# is listed in `sections`, and the programs it needs from build/bench in
# `bench_targets` (or, when the build may not have them yet,
# `optional_targets`), which are built once before any section runs.
set -euo pipefail
cd "$(dirname "$0")/.."

peers=no
for argument in "$@"; do
  case $argument in
    --peers) peers=yes ;;
    *)
      echo "usage: bash scripts/bench.sh [--peers]" >&2
      exit 2
      ;;
  esac
done

build=build/bench
sections=(core footprint windows web)
bench_targets=(core_benchmark floor_gtk floor_xlib daylimit_bench)
optional_targets=(daylimit_guard_bench daylimit_notify daylimit_web_program web_bench_setup)

selected=${BENCH_SECTIONS:-${sections[*]}}
read -r -a run_sections <<<"${selected//,/ }"

build_benchmarks() {
  local generator=()
  [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
  echo "== bench: build"
  cmake -S . -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DDAYLIMIT_BUILD_TESTS=OFF -DDAYLIMIT_BUILD_BENCHMARKS=ON >/dev/null
  local targets=("${bench_targets[@]}") target
  for target in "${optional_targets[@]}"; do
    if ninja -C "$build" -t query "$target" >/dev/null 2>&1; then targets+=("$target"); fi
  done
  cmake --build "$build" --target "${targets[@]}" -j "${BENCH_BUILD_JOBS:-2}" >/dev/null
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
    "BM_AccountUse": "guard: the accounts' use at a step (8 sessions)",
    "BM_LookAtProcesses": "guard: its look at /proc at a step",
    "BM_AskWithAYearOfRequests": "guard: an ask, a year in requests.txt",
    "BM_ParseAYearOfRequests": "  a year of requests.txt parsed",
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

# The Linux programs side by side on one Xvfb display (bench/footprint.py):
# daylimit, the bare GTK 3 window as it is and with GL off, the Xlib floor,
# the guard when the build has one, and the peers where they are installed.
# daylimit and the guard here are build/bench's own copies, whose shutdown
# tool does not exist; the product is never started.
bench_footprint() {
  local bin="$PWD/$build/bench" list="$build/footprint-programs.json" program rows=() i
  local usage_files='"files": {"conf.dat": "LIMIT2147483647\r\n", "record.txt": ""}'
  for program in "$bin/bin/daylimit" "$bin/bin/daylimit-guard"; do
    if [ -f "$program" ] && grep -a -q -e /sbin/shutdown -e /sbin/poweroff "$program"; then
      echo "bench: $program names a real shutdown tool; not starting it" >&2
      return 1
    fi
  done
  rows+=("{\"name\": \"daylimit\", \"role\": \"product\", \"command\": [\"$bin/bin/daylimit\"], \"window\": true,
    $usage_files, \"shutdown_check\": true}")
  rows+=("{\"name\": \"bare GTK 3 window\", \"role\": \"bare\", \"command\": [\"$bin/floor_gtk\", \"181\"],
    \"window\": true}")
  rows+=("{\"name\": \"bare GTK 3 window, GDK_GL=disable\", \"command\": [\"$bin/floor_gtk\", \"231\"],
    \"env\": {\"GDK_GL\": \"disable\"}, \"window\": true}")
  rows+=("{\"name\": \"Xlib window (floor)\", \"role\": \"floor\", \"command\": [\"$bin/floor_xlib\", \"281\"],
    \"window\": true}")
  # The guard runs in the foreground without a display, its conf.dat and
  # state in its own folder.
  if [ -x "$bin/bin/daylimit-guard" ]; then
    rows+=("{\"name\": \"daylimit-guard\", \"role\": \"guard\", \"display\": false, \"shutdown_check\": true,
      \"command\": [\"$bin/bin/daylimit-guard\", \"--foreground\", \"--conf\", \"{folder}/conf.dat\",
      \"--state-dir\", \"{folder}\"], $usage_files}")
    # The same with two accounts limited: the sessions looked at each step.
    rows+=("{\"name\": \"daylimit-guard, two accounts\", \"display\": false, \"shutdown_check\": true,
      \"command\": [\"$bin/bin/daylimit-guard\", \"--foreground\", \"--conf\", \"{folder}/conf.dat\",
      \"--state-dir\", \"{folder}\", \"--rules\", \"{folder}/rules.txt\"],
      \"files\": {\"conf.dat\": \"LIMIT2147483647\\r\\n\", \"record.txt\": \"\",
        \"rules.txt\": \"[account anna]\\nlimit all 1h\\n[account ben]\\nhours all 07:00-21:00\\n\"}}")
  fi
  # daylimit-notify as a session starts it, on the benchmark's session bus,
  # over a folder where the guard has published no warning yet: its state
  # for as long as no notice is due.
  if [ -x "$PWD/$build/daylimit-notify" ]; then
    rows+=("{\"name\": \"daylimit-notify\", \"role\": \"notifier\",
      \"command\": [\"$PWD/$build/daylimit-notify\", \"--folder\", \"{folder}\"], \"files\": {\"notice\": \"\"}}")
  fi
  while IFS= read -r program; do rows+=("$program"); done < <(peer_rows)
  {
    echo "["
    for i in "${!rows[@]}"; do
      [ "$i" -eq 0 ] || echo ","
      printf '%s\n' "${rows[$i]}"
    done
    echo "]"
  } >"$list"
  python3 bench/footprint.py --programs "$list" \
    --seconds "${BENCH_FOOTPRINT_SECONDS:-60}" --window-manager "${BENCH_FOOTPRINT_WM:-none}"
}

# The programs a Linux user would pick instead, one JSON row a line, each
# started as its package starts it: Workrave from its menu entry, with a home
# of its own for its settings; Timekpr-nExT's daemon as the systemd service
# it is (measured as it runs, never started here) and its client from its
# autostart entry. A peer that is missing or cannot run here gets a row
# saying why.
peer_rows() {
  local daemon="Timekpr-nExT daemon (timekprd)" client="Timekpr-nExT client (timekprc)"
  if command -v workrave >/dev/null; then
    echo "{\"name\": \"Workrave\", \"command\": $(desktop_exec /usr/share/applications/workrave.desktop),
      \"env\": {\"HOME\": \"{folder}\"}, \"window\": false}" | tr -d '\n'
    echo
  else
    echo '{"name": "Workrave", "skip": "not installed (bash scripts/bench.sh --peers installs it)"}'
  fi
  if ! command -v timekprd >/dev/null; then
    echo "{\"name\": \"$daemon\", \"skip\": \"not installed (bash scripts/bench.sh --peers installs it where no systemd runs)\"}"
    echo "{\"name\": \"$client\", \"skip\": \"not installed\"}"
  elif [ ! -d /run/systemd/system ] || [ ! -S /run/dbus/system_bus_socket ]; then
    echo "{\"name\": \"$daemon\", \"skip\": \"cannot run here: a systemd service that finds the sessions through systemd-logind on the system D-Bus, and this machine has neither systemd nor a system bus\"}"
    echo "{\"name\": \"$client\", \"skip\": \"cannot run here: it shows what its daemon tells it over the system D-Bus\"}"
  else
    echo "{\"name\": \"$daemon\", \"attach\": \"timekprd\", \"display\": false}"
    echo "{\"name\": \"$client\", \"command\": $(desktop_exec /etc/xdg/autostart/timekpr-client.desktop),
      \"env\": {\"HOME\": \"{folder}\"}, \"window\": false}" | tr -d '\n'
    echo
  fi
}

# A desktop entry's Exec line as a JSON list, without its field codes.
desktop_exec() {
  python3 -c '
import json, sys
with open(sys.argv[1]) as entry:
    line = next(line for line in entry if line.startswith("Exec="))
print(json.dumps([word for word in line[len("Exec="):].split() if not word.startswith("%")]))
' "$1"
}

# Installs the peers for the footprint section. Timekpr-nExT is a limit tool
# itself: its daemon logs users out or powers the machine off at their
# limits. Its package starts the daemon only where systemd runs, so it is
# installed only where none does; the bench never starts it.
install_peers() {
  local sudo="" packages=(workrave)
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if [ -d /run/systemd/system ]; then
    echo "bench: systemd runs here and would start Timekpr-nExT's daemon; timekpr-next is not installed"
  else
    packages+=(timekpr-next)
  fi
  echo "== bench: install ${packages[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${packages[@]}" >/dev/null
}

# The Windows programs: each exe's size and the DLLs it imports, and the
# release's goals. An exe of windows_exes that is not there is built from
# its preset (daylimit) or left out (the others, until the build has them);
# one that is there is measured as it is.
# The parent's page (bench/web_footprint.py): daylimit-web's size, its
# memory serving the page to a paired browser over a guard of build/bench's
# own, and the wake-ups of both while nobody looks.
bench_web() {
  local bin="$PWD/$build"
  if [ ! -x "$bin/daylimit-web" ] || [ ! -x "$bin/bench/web_bench_setup" ] || [ ! -x "$bin/bench/bin/daylimit-guard" ]; then
    echo
    echo "web: not built"
    return 0
  fi
  python3 bench/web_footprint.py --web "$bin/daylimit-web" --guard "$bin/bench/bin/daylimit-guard" \
    --setup "$bin/bench/web_bench_setup" --seconds "${BENCH_WEB_SECONDS:-60}"
}

windows_exes=(daylimit daylimit-guard daylimit-web)
# The release (i686 daylimit.exe) at most this many bytes, importing only these.
windows_release_bytes=$((150 * 1024))
windows_release_dlls="GDI32.dll KERNEL32.dll msvcrt.dll SHELL32.dll USER32.dll"

bench_windows() {
  local preset exe name triplet bytes type dlls current release_bytes="" release_dlls=""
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
  printf '| %-6s | %-30s | %-10s | %-7s | %7s | %6s | %s |\n' build exe "build type" current bytes KiB "DLLs imported"
  printf '|%s|%s|%s|%s|%s:|%s:|%s|\n' -------- -------------------------------- ------------ --------- -------- ------- ---------------
  for preset in win32 win64; do
    case $preset in
      win32) triplet=i686-w64-mingw32 ;;
      win64) triplet=x86_64-w64-mingw32 ;;
    esac
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
    for name in "${windows_exes[@]}"; do
      exe="build/$preset/$name.exe"
      [ -f "$exe" ] || continue
      bytes=$(stat -c %s "$exe")
      dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: *//p' | sort -f | paste -s -d ' ')
      current=no
      if ninja -C "build/$preset" -n "$name.exe" 2>/dev/null | grep -q 'no work to do'; then current=yes; fi
      printf '| %-6s | %-30s | %-10s | %-7s | %7s | %6.1f | %s |\n' "$preset" "$exe" "$type" "$current" "$bytes" \
        "$(awk "BEGIN { print $bytes / 1024 }")" "$dlls"
      if [ "$preset/$name" = win32/daylimit ]; then
        release_bytes=$bytes
        release_dlls=$dlls
      fi
    done
  done
  echo
  echo "Goals for the release, build/win32/daylimit.exe: printed, never enforced"
  echo "| measure | measured | goal | |"
  echo "|---|---|---|---|"
  printf '| size | %s bytes | at most %s bytes (150 KiB) | %s |\n' "$release_bytes" "$windows_release_bytes" \
    "$([ "$release_bytes" -le "$windows_release_bytes" ] && echo met || echo "NOT MET")"
  printf '| DLLs imported | %s | %s | %s |\n' "$release_dlls" "$windows_release_dlls" \
    "$([ "$release_dlls" = "$windows_release_dlls" ] && echo met || echo "NOT MET")"
}

[ "$peers" = no ] || install_peers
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
