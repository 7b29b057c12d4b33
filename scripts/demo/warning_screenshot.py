"""Makes docs/screenshot-warning-linux.png: the guard's last warning on a
Linux desktop. On a virtual display with openbox, a session bus and dunst
(Debian's notification daemon) with a font that has the Chinese glyphs,
it starts the status window and daylimit-notify as a session does, and a
guard built with the stand-in shutdown tool, run in a folder of its own
with a minute and 3 s left; when the warning is on screen it takes the
screenshot and ends everything it started.

Usage: python3 scripts/demo/warning_screenshot.py GUARD NOTIFIER WINDOW OUT.png
(test builds: build/linux/tests/e2e/guard/bin/daylimit-guard,
build/linux/daylimit-notify, build/linux/tests/e2e/gtk/.../daylimit)
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

DUNSTRC = """[global]
    font = WenQuanYi Micro Hei 13
    width = 480
    origin = top-right
    offset = 24x48
    frame_width = 2
    padding = 12
    horizontal_padding = 14
    format = "<b>%s</b>\\n%b"
[urgency_normal]
    background = "#2b2b2b"
    foreground = "#ffffff"
    frame_color = "#888888"
[urgency_critical]
    background = "#8b1a1a"
    foreground = "#ffffff"
    frame_color = "#ff5555"
"""


def main():
    guard, notifier, window, out = (os.path.abspath(path) for path in sys.argv[1:5])
    harness.refuse_unless_standin(guard, "standin")
    harness.refuse_unless_standin(window, "standin")
    folder = tempfile.mkdtemp(prefix="daylimit-warning-shot-")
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

        # The guard's total at its start is the uptime, or the time since
        # midnight when the computer ran through it.
        now = datetime.datetime.now()
        total = min(now.hour * 3600 + now.minute * 60 + now.second, int(time.clock_gettime(time.CLOCK_MONOTONIC)))
        state = os.path.join(folder, "state")
        os.makedirs(state)
        with open(os.path.join(folder, "conf.dat"), "wb") as conf:
            conf.write(f"LIMIT{total + 63}\r\n".encode())

        # The status window, as the autostart entry starts it, in its own folder.
        data = os.path.join(folder, "window")
        os.makedirs(data)
        with open(os.path.join(data, "conf.dat"), "wb") as conf:
            conf.write(b"LIMIT99999\r\n")
        started.append(subprocess.Popen([window], cwd=data, env=env, start_new_session=True))
        harness.wait_until(lambda: display.find_windows(name="^Form1$"), 10)
        # With --state-dir alone the guard publishes beside its state folder,
        # which it keeps root's alone.
        public = state + "-public"
        os.makedirs(public)
        started.append(subprocess.Popen([notifier, "--folder", public], env=env, start_new_session=True))
        time.sleep(0.5)
        started.append(subprocess.Popen([guard, "--foreground", "--conf", os.path.join(folder, "conf.dat"),
                                         "--state-dir", state], cwd=folder, start_new_session=True,
                                        stderr=subprocess.DEVNULL))
        if not harness.wait_until(lambda: display.find_windows(name="^Dunst$"), 15):
            sys.exit("no notification appeared")
        time.sleep(1)
        subprocess.run(["import", "-window", "root", "-crop", "1280x400+0+0", "+repage", out], env=env, check=True)
        print("saved", out)
    finally:
        for process in reversed(started):
            harness.stop_process(process)
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
