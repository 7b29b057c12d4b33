"""Makes the template Wine prefix of one end-to-end test run.

Usage: make_prefix.py FOLDER SYSTEM_FOLDER. Any earlier template in FOLDER is
replaced. The tests copy the template, which is much faster than making a
prefix. The prefix is always a 64-bit one; SYSTEM_FOLDER is where the tested
build's system DLLs must lie in it: system32, or syswow64 for a 32-bit build.
"""
import os
import shutil
import subprocess
import sys

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def main():
    folder = os.path.abspath(sys.argv[1])
    system_folder = sys.argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    env = dict(os.environ, WINEPREFIX=folder, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    # No display: the prefix is made without any window.
    env.pop("DISPLAY", None)
    with open(folder + ".log", "wb") as log:
        subprocess.run([WINE64, "wineboot", "-i"], env=env, stdout=log, stderr=log, timeout=100)
        subprocess.run([WINESERVER, "-w"], env=env, stdout=log, stderr=log, timeout=100)
    if not os.path.exists(os.path.join(folder, "system.reg")):
        sys.exit(f"no Wine prefix made in {folder}; see {folder}.log")
    # NOTE: without the 32-bit Wine the prefix's syswow64 stays empty, and a
    # 32-bit program fails to load kernel32.dll (c0000135).
    if not os.path.exists(os.path.join(folder, "drive_c", "windows", system_folder, "kernel32.dll")):
        sys.exit(f"the prefix in {folder} has no {system_folder}\\kernel32.dll: is wine32 installed?")
    print(f"template prefix ready in {folder}")


if __name__ == "__main__":
    main()
