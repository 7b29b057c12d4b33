"""The Wine side of the end-to-end tests: a Wine prefix per test group whose
shutdown.exe is the stand-in, daylimit.exe started in a test's own folder,
the probe, and the texts the program must make.

The build under test comes from the environment that CTest sets: its
programs (DAYLIMIT_EXE, DAYLIMIT_SHUTDOWN_STANDIN, DAYLIMIT_WINE_PROBE), its
Wine loader (DAYLIMIT_WINE_LOADER), the folder its system32 leads to in the
prefix (DAYLIMIT_WINE_SYSTEM_FOLDER: syswow64 for a 32-bit build), the
template prefix (DAYLIMIT_WINE_TEMPLATE) and where the copies live
(DAYLIMIT_WINE_SCRATCH).
"""
import datetime
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

WINE = os.environ.get("DAYLIMIT_WINE_LOADER", "")
WINESERVER = "/usr/lib/wine/wineserver"
SYSTEM_FOLDER = os.environ.get("DAYLIMIT_WINE_SYSTEM_FOLDER", "system32")

DAYLIMIT = os.environ.get("DAYLIMIT_EXE", "")
STANDIN = os.environ.get("DAYLIMIT_SHUTDOWN_STANDIN", "")
PROBE = os.environ.get("DAYLIMIT_WINE_PROBE", "")
TEMPLATE = os.environ.get("DAYLIMIT_WINE_TEMPLATE", "")
SCRATCH = os.environ.get("DAYLIMIT_WINE_SCRATCH", tempfile.gettempdir())

CHINESE = "zh_CN.UTF-8"
ENGLISH = "en_US.UTF-8"

# Wine's short date patterns for the two locales: yyyy/M/d and M/d/yyyy.
DATE_PATTERNS = {CHINESE: "{y}/{m}/{d}", ENGLISH: "{m}/{d}/{y}"}

# A limit no total reaches.
FAR_LIMIT = "limit2147483647\r\n"


def date_text(locale, day):
    return DATE_PATTERNS[locale].format(y=day.year, m=day.month, d=day.day)


def todays_record(locale, seconds):
    return f"{date_text(locale, datetime.date.today())}*{seconds}\r\n"


def status_text(total):
    hours, rest = divmod(total, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{harness.STATUS_PREFIX}{hours}小时{minutes}分{seconds}秒"


def application_title(program_path):
    """The program file's name without folder, cut at the first ".", all but the first character lower."""
    name = os.path.basename(program_path).split(".")[0]
    return name[:1] + name[1:].lower()


def windows_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def mul_div(a, b, c):
    """a * b / c rounded half away from zero, as Windows' MulDiv."""
    magnitude = (abs(a * b) + abs(c) // 2) // abs(c)
    return -magnitude if (a * b < 0) != (c < 0) else magnitude


def scaled_window_size(text_height):
    """The window's size once scaled for a screen where "0" is text_height pixels high."""
    if text_height == 13:
        return harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT
    return mul_div(harness.WINDOW_WIDTH, text_height, 13), mul_div(harness.WINDOW_HEIGHT, text_height, 13)


class WinePrefix:
    """A copy of the template prefix with the stand-in as its shutdown.exe
    and one wineserver kept alive for it."""

    _counter = itertools.count()

    def __init__(self, display):
        self.display = display
        os.makedirs(SCRATCH, exist_ok=True)
        self.logs = tempfile.mkdtemp(prefix="logs-", dir=SCRATCH)
        self.path = self.logs.replace("logs-", "prefix-", 1)

    def make(self):
        subprocess.run(["cp", "-a", TEMPLATE, self.path], check=True)
        # Nothing but the stand-in may ever answer a shutdown request: it
        # replaces system32's shutdown.exe and, for a 32-bit build, the one in
        # syswow64, where the program's system32 leads.
        with open(STANDIN, "rb") as standin:
            expected = standin.read()
        for folder in sorted({"system32", SYSTEM_FOLDER}):
            tool = os.path.join(self.path, "drive_c", "windows", folder, "shutdown.exe")
            shutil.copyfile(STANDIN, tool)
            with open(tool, "rb") as copied:
                if copied.read() != expected:
                    raise RuntimeError(f"the stand-in is not the prefix's {folder}\\shutdown.exe")
        with open(os.path.join(self.logs, "wineserver.log"), "wb") as log:
            subprocess.run([WINESERVER, "-p"], env=self.env(), stdout=log, stderr=log, check=True)

    def env(self, locale=CHINESE, debug="-all", record_dir=None):
        env = self.display.env(WINEPREFIX=self.path, WINEDEBUG=debug, LC_ALL=locale,
                               WINEDLLOVERRIDES="mscoree,mshtml=;shutdown.exe=n")
        if record_dir:
            env["DAYLIMIT_SHUTDOWN_RECORD_DIR"] = windows_path(record_dir)
        return env

    def log_path(self, name):
        return os.path.join(self.logs, f"{next(self._counter):03d}-{name}")

    def run(self, args, locale=CHINESE):
        """Runs a Windows program to its end; returns what it printed."""
        out_path = self.log_path("out.txt")
        with open(out_path, "wb") as out, open(self.log_path("err.txt"), "wb") as err:
            subprocess.run([WINE] + args, env=self.env(locale), stdout=out, stderr=err, timeout=60)
        with open(out_path, "rb") as out:
            return out.read().decode("utf-8", "replace")

    def probe(self, *args):
        """The probe's key=value lines as a dict."""
        lines = self.run([PROBE] + list(args)).splitlines()
        return dict(line.strip().split("=", 1) for line in lines if "=" in line)

    def uptime_ms(self):
        return int(self.probe("uptime")["uptime_ms"])

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.rmtree(self.logs, ignore_errors=True)


class Daylimit:
    """daylimit.exe running in a test's folder, on the test group's display."""

    def __init__(self, prefix, folder, locale=CHINESE, debug="-all"):
        self.display = prefix.display
        self.stderr_path = prefix.log_path("daylimit-err.txt")
        with open(prefix.log_path("daylimit-out.txt"), "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([WINE, DAYLIMIT], cwd=folder.path, stdout=out, stderr=err,
                                            env=prefix.env(locale, debug, record_dir=folder.path),
                                            start_new_session=True)

    def windows(self, name):
        return self.display.find_windows(pid=self.process.pid, name=name)

    def wait_for_window(self, name="^Form1$", timeout=20):
        found = harness.wait_until(lambda: self.windows(name), timeout)
        return found[0] if found else None

    def log(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")

    def describe(self):
        """What a failed test should say about the program: is it running, its X windows, its log."""
        windows = []
        for window in self.display.find_windows(pid=self.process.pid, name="", visible=False):
            name = self.display.run(["xdotool", "getwindowname", str(window)]).strip()
            mapped = "IsViewable" in self.display.run(["xwininfo", "-id", str(window)])
            windows.append(f"{window} {name!r}{' mapped' if mapped else ''}")
        return (f"exit code {self.process.poll()}, X windows: {windows or 'none'}\n"
                f"log:\n{self.log()[-3000:]}")

    def stop(self):
        harness.stop_process(self.process)


class WineTestCase(unittest.TestCase):
    """A display with openbox and a Wine prefix for the whole class; each test
    runs daylimit.exe in a folder of its own."""

    @classmethod
    def setUpClass(cls):
        missing = [name for name, path in (("daylimit.exe", DAYLIMIT), ("stand-in", STANDIN),
                                           ("probe", PROBE), ("template prefix", TEMPLATE),
                                           ("Wine loader", WINE))
                   if not path or not os.path.exists(path)]
        if missing:
            raise unittest.SkipTest("not built or not set: " + ", ".join(missing))
        cls.display = harness.Display()
        cls.addClassCleanup(cls.display.close)
        cls.prefix = WinePrefix(cls.display)
        cls.addClassCleanup(cls.prefix.close)
        cls.prefix.make()

    def start(self, conf=FAR_LIMIT, record=None, locale=CHINESE, debug="-all"):
        folder = harness.Folder(conf=conf, record=record)
        self.addCleanup(folder.remove)
        program = Daylimit(self.prefix, folder, locale=locale, debug=debug)
        self.addCleanup(program.stop)
        return program, folder

    def pixels(self):
        """The window's place on screen as rows of (r, g, b)."""
        return self.display.pixels()

    def wait_for_text(self, timeout=10):
        """Waits until the window shows red text; returns the red pixel count."""
        return harness.wait_until(lambda: harness.count_pixels(self.pixels(), harness.is_red),
                                  timeout, step=0.2)

    def files(self, folder):
        """Every file of a folder with its bytes."""
        return {name: folder.read(name) for name in sorted(os.listdir(folder.path))}
