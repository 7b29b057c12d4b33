"""Makes the template Wine prefix of one end-to-end test run.

Usage: make_prefix.py FOLDER. Any earlier template in FOLDER is replaced.
The tests copy the template, which is much faster than making a prefix.
"""
import os
import shutil
import subprocess
import sys

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def main():
    folder = os.path.abspath(sys.argv[1])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    env = dict(os.environ, WINEPREFIX=folder, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    # No display: the prefix is made without any window.
    env.pop("DISPLAY", None)
    with open(folder + ".log", "wb") as log:
        subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=log, stderr=log, timeout=100)
        subprocess.run([WINESERVER, "-w"], env=env, stdout=log, stderr=log, timeout=100)
    if not os.path.exists(os.path.join(folder, "system.reg")):
        sys.exit(f"no Wine prefix made in {folder}; see {folder}.log")
    print(f"template prefix ready in {folder}")


if __name__ == "__main__":
    main()
