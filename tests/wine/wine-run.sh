#!/usr/bin/env bash
# Runs a Windows program of one build under its Wine loader, in a throwaway
# 64-bit prefix kept under the build tree, quiet and with no display of its own.
# Usage: wine-run.sh LOADER SYSTEM_FOLDER program.exe [arguments...]
# LOADER is /usr/lib/wine/wine64 for the x86_64 build, /usr/lib/wine/wine for
# the i686 one; SYSTEM_FOLDER is where the program's system DLLs lie in the
# prefix: system32, or syswow64 for a 32-bit program.
set -euo pipefail
wine=$1
system_folder=$2
program=$3
shift 3
build_tree=$(cd "$(dirname "$program")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
own_prefix=$build_tree/wineprefix
export WINEPREFIX=${DAYLIMIT_WINEPREFIX:-$own_prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wineserver=/usr/lib/wine/wineserver

ready() {
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/drive_c/windows/$system_folder/kernel32.dll" ]
}

# The prefix is made once; parallel tests wait for the first to finish it.
# NOTE: a prefix made before the 32-bit Wine was installed has no syswow64
# DLLs (a 32-bit program then fails with c0000135): the build tree's own is
# made again.
exec 9>"$WINEPREFIX.lock"
flock 9
if ! ready; then
  if [ -e "$WINEPREFIX" ] && [ "$WINEPREFIX" = "$own_prefix" ]; then
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  DISPLAY= /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w || true
  if ! ready; then
    echo "wine-run.sh: $WINEPREFIX has no $system_folder\\kernel32.dll (for a 32-bit program: is wine32 installed?)" >&2
    exit 1
  fi
fi
flock -u 9
exec "$wine" "$program" "$@"
