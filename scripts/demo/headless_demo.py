"""Runs the demo program on a virtual display until it reaches its limit:
saves a screenshot while it counts, then prints record.txt and what the
stand-in shutdown tool was asked, and ends the program."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

program, folder = sys.argv[1], sys.argv[2]
display = harness.Display(window_manager=True)
process = subprocess.Popen([program], cwd=folder, env=display.env(), start_new_session=True)
try:
    time.sleep(3)
    shot = display.screenshot(os.path.join(folder, "screenshot.png"))
    print("screenshot of the counting window:", shot)
    request = os.path.join(folder, "shutdown-request.txt")
    print("waiting for the limit (about two minutes)...")
    if not harness.wait_until(lambda: os.path.exists(request), timeout=240, step=1):
        print("the limit was not reached in four minutes", file=sys.stderr)
        sys.exit(1)
    time.sleep(0.5)
    display.screenshot(os.path.join(folder, "screenshot-at-limit.png"))
    with open(os.path.join(folder, "record.txt"), "rb") as record:
        print("record.txt:", record.read())
    with open(request, encoding="utf-8") as asked:
        print("the shutdown tool was asked for: shutdown", " ".join(asked.read().split("\n")).strip())
finally:
    harness.stop_process(process)
    display.close()
