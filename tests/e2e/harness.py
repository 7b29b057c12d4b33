"""What the end-to-end tests share: a virtual display, finding and reading
windows, screenshots, and a folder per test with its own usage files.

Only the Python standard library and the command-line tools the setup script
installs (Xvfb, openbox, xdotool, xwininfo, xprop, ImageMagick, tesseract).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT = 416, 131, 384, 34
WARNING = "今天的时间已经用完！请保存文件，一分钟后关机。"
# The guard's own end warnings (never the window program's) say how to ask for more time.
ASK_FOR_MORE = "要更多时间：daylimit-guard ask"
GUARD_WARNING = WARNING + ASK_FOR_MORE
STATUS_PREFIX = "今天电脑已经运行时间："


def wait_until(check, timeout=10.0, step=0.05):
    """Polls check() until it returns something truthy; returns it or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


class Display:
    """An Xvfb display of 1280x1024, with openbox when window_manager is set."""

    def __init__(self, window_manager=True, size="1280x1024x24", dpi=None):
        read_end, write_end = os.pipe()
        args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"]
        if dpi:
            args += ["-dpi", str(dpi)]
        self.xvfb = subprocess.Popen(args, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run(["xprop", "-root"]), 10)

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.update(extra)
        return env

    def run(self, args, check=False):
        """Runs a tool on this display and returns its standard output."""
        done = subprocess.run(args, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, check=check)
        return done.stdout

    def close(self):
        for process in (self.window_manager, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def find_windows(self, pid=None, name=None, visible=True):
        """Window ids that match all the criteria given."""
        args = ["xdotool", "search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        if name is not None:
            args += ["--name", name]
        if pid is None and name is None:
            args += ["--name", ""]
        return [int(line) for line in self.run(args).split()]

    def geometry(self, window):
        """(left, top, width, height) of a window on the screen."""
        info = self.run(["xwininfo", "-id", str(window)])
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def screenshot(self, path, left=WINDOW_LEFT, top=WINDOW_TOP, width=WINDOW_WIDTH, height=WINDOW_HEIGHT):
        """Saves a part of the screen as an image file (PNG by its name, or PPM)."""
        self.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage", path],
                 check=True)
        return path

    def pixels(self, left=WINDOW_LEFT, top=WINDOW_TOP, width=WINDOW_WIDTH, height=WINDOW_HEIGHT):
        """The screen's pixels in a rectangle, as rows of (r, g, b) of 0..255.

        NOTE: ImageMagick's Q16 build writes PPM files of 16 bits a sample
        unless told otherwise; read_ppm reads one byte a sample."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.ppm")
            self.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                      "-depth", "8", path], check=True)
            return read_ppm(path)

    def ocr(self, png_path):
        """The text tesseract reads in an image of one line of Chinese text."""
        done = subprocess.run(["tesseract", png_path, "-", "-l", "chi_sim", "--psm", "7"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return normalise_text(done.stdout)


def refuse_unless_standin(program, standin):
    """Ends the test run unless the program asks the stand-in shutdown tool
    and not the system's: a test must never shut this machine down."""
    with open(program, "rb") as binary:
        body = binary.read()
    if standin.encode() not in body or b"/sbin/shutdown" in body:
        raise SystemExit(f"{program} is not built with the stand-in shutdown tool; not running it")


def run_program_tests(tools, *options):
    """The main of a GTK test module: reads --program, --standin and the
    module's own options into tools, refuses a program that does not ask the
    stand-in, and runs the module's tests with the remaining arguments."""
    parser = argparse.ArgumentParser()
    for option in ("--program", "--standin") + options:
        parser.add_argument(option, required=True)
    _, rest = parser.parse_known_args(namespace=tools)
    tools.program = os.path.abspath(tools.program)
    refuse_unless_standin(tools.program, tools.standin)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


def read_ppm(path):
    with open(path, "rb") as image:
        data = image.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    rows = []
    for y in range(height):
        start = at + y * width * 3
        rows.append([tuple(data[start + x * 3:start + x * 3 + 3]) for x in range(width)])
    return rows


def count_pixels(rows, predicate):
    return sum(1 for row in rows for pixel in row if predicate(pixel))


def is_red(pixel):
    r, g, b = pixel
    return r > 180 and g < 90 and b < 90


def normalise_text(text):
    return "".join(text.split()).replace(":", "：")


class Folder:
    """A temporary folder holding one test's conf.dat and record.txt."""

    def __init__(self, conf=None, record=None):
        self.path = tempfile.mkdtemp(prefix="daylimit-e2e-")
        if conf is not None:
            self.write("conf.dat", conf)
        if record is not None:
            self.write("record.txt", record)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, content):
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(self.file(name), "wb") as out:
            out.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as source:
            return source.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def remove(self):
        subprocess.run(["chattr", "-R", "-i", self.path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)


def stop_process(process, timeout=5):
    """Ends a started program and everything it started in its group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
