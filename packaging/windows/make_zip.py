"""Makes the Windows zip: the program, a sample conf.dat and the how-to.
Usage: make_zip.py OUT.zip daylimit.exe conf.dat how-to.txt"""
import os
import sys
import zipfile

out, exe, conf, how_to = sys.argv[1:5]
folder = os.path.splitext(os.path.basename(out))[0]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for path, name in ((exe, "daylimit.exe"), (conf, "conf.dat"), (how_to, "how-to.txt")):
        archive.write(path, f"{folder}/{name}")
