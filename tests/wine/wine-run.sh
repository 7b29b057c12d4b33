#!/usr/bin/env bash
# Runs a Windows program of the x86_64 build under wine64, in a throwaway
# prefix kept under the build tree, quiet and with no display of its own.
# Usage: wine-run.sh program.exe [arguments...]
set -euo pipefail
program=$1
shift
build_tree=$(cd "$(dirname "$program")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
export WINEPREFIX=${DAYLIMIT_WINEPREFIX:-$build_tree/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# The prefix is made once; parallel tests wait for the first to finish it.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w || true
fi
flock -u 9
exec "$wine" "$program" "$@"
