"""Makes docs/screenshot-answer-linux.png: the parent's answer to a child's
request for more time, as the child sees it on a Linux desktop. On a
virtual display with openbox, a session bus and dunst (Debian's
notification daemon, as warning_screenshot.py sets it up), it starts
daylimit-notify in a Chinese session and a guard built with the stand-in
shutdown tool, in a folder of its own with an hour left; asks with
daylimit-guard ask as this session's user, answers yes on the guard's
channel for the page as the page would (channel_probe), and takes the
screenshot when the answer is on screen; then ends everything it started.

Usage: python3 scripts/demo/answer_screenshot.py GUARD NOTIFIER PROBE OUT.png
(test builds: build/linux/tests/e2e/guard/bin/daylimit-guard,
build/linux/daylimit-notify, build/linux/tests/e2e/guard/channel_probe)
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from warning_screenshot import DUNSTRC  # noqa: E402


def main():
    guard, notifier, probe, out = (os.path.abspath(path) for path in sys.argv[1:5])
    harness.refuse_unless_standin(guard, "standin")
    folder = tempfile.mkdtemp(prefix="daylimit-answer-shot-")
    started = []
    display = harness.Display(window_manager=True)
    try:
        display.run(["xsetroot", "-solid", "#3a6ea5"])
        with open(os.path.join(folder, "dunstrc"), "w") as config:
            config.write(DUNSTRC)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True, start_new_session=True)
        started.append(bus)
        env = display.env(DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip(), LC_ALL="zh_CN.UTF-8")
        started.append(subprocess.Popen(["dunst", "-config", os.path.join(folder, "dunstrc")], env=env,
                                        start_new_session=True, stderr=subprocess.DEVNULL))

        # An hour past the guard's total at its start (the uptime, or the
        # time since midnight when the computer ran through it): no warning.
        now = datetime.datetime.now()
        total = min(now.hour * 3600 + now.minute * 60 + now.second, int(time.clock_gettime(time.CLOCK_MONOTONIC)))
        conf = os.path.join(folder, "conf.dat")
        with open(conf, "wb") as written:
            written.write(f"LIMIT{total + 3600}\r\n".encode())
        state = os.path.join(folder, "state")
        public = state + "-public"
        os.makedirs(public)
        folders = ["--conf", conf, "--state-dir", state, "--public-dir", public]
        started.append(subprocess.Popen([notifier, "--folder", public], env=env, start_new_session=True))
        started.append(subprocess.Popen([guard, "--foreground", *folders], cwd=folder, start_new_session=True,
                                        stderr=subprocess.DEVNULL))
        asking = os.path.join(public, "ask.sock")
        if not harness.wait_until(lambda: os.path.exists(asking), 10):
            sys.exit("the guard made no asking channel")
        subprocess.run([guard, "ask", "30m", "作业还差一点就写完了", *folders], env=env, check=True)
        answer = {"call": "answer_request", "id": 1, "answer": "yes", "amount": "", "chinese": True}
        said = subprocess.run([probe, os.path.join(public, "web.sock"), "raw", json.dumps(answer)],
                              capture_output=True, text=True, check=True).stdout
        if not json.loads(said).get("done"):
            sys.exit("the answer was refused: " + said)
        if not harness.wait_until(lambda: display.find_windows(name="^Dunst$"), 15):
            sys.exit("no notification appeared")
        time.sleep(1)
        subprocess.run(["import", "-window", "root", "-crop", "560x120+720+24", "+repage", out], env=env, check=True)
        print("saved", out)
    finally:
        for process in reversed(started):
            harness.stop_process(process)
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
