#!/usr/bin/env bash
# Builds daylimit for Linux and starts it in a demo folder whose daily limit
# is reached about two minutes after the start. The shutdown tool built into
# the demo is a stand-in that only shows what it was asked: this never shuts
# the machine down.
#
# With a display (DISPLAY set) the window appears there; close it to end.
# Without one, it runs on a virtual display, saves a screenshot, and prints
# record.txt and the shutdown request when the limit is reached.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

standin="$root/scripts/demo/shutdown-standin.sh"
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAYLIMIT_BUILD_TESTS=OFF \
  -DDAYLIMIT_SHUTDOWN_TOOL="$standin" >/dev/null
cmake --build build/demo --target daylimit
program="$root/build/demo/daylimit"
# Belt and braces: the demo program must name the stand-in, nothing else.
if ! grep -qaF "$standin" "$program" || grep -qaF "/sbin/shutdown" "$program"; then
  echo "the demo program does not use the stand-in shutdown tool; not starting it" >&2
  exit 1
fi

demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo"
# The total is the uptime plus today's carried seconds: a limit two minutes
# above the uptime now is reached two minutes from now.
uptime=$(python3 -c 'import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC)))')
limit=$((uptime + 120))
printf 'LIMIT%s\r\n' "$limit" > "$demo/conf.dat"
echo "demo folder: $demo (conf.dat: LIMIT$limit, reached in about two minutes)"

if [ -n "${DISPLAY:-}" ]; then
  cd "$demo"
  exec "$program"
fi

echo "no display: running on a virtual one"
cd "$demo"
exec python3 "$root/scripts/demo/headless_demo.py" "$program" "$demo"
