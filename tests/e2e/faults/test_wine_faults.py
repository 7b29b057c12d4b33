"""The fault matrix on daylimit.exe under Wine, on one Xvfb display with
openbox and one Wine prefix whose shutdown.exe is the stand-in.

WINEDEBUG=+msgbox logs each box's text as it opens. The stand-in writes its
requests into a folder of their own, away from the scenario's files (and its
full disk). Another Windows process holds files open with file_holder.exe.

Run by CTest, which sets what wine_session reads and DAYLIMIT_FILE_HOLDER.
"""
import datetime
import os
import re
import select
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, ".."), os.path.join(HERE, "..", "wine")]
import harness  # noqa: E402
import fault_matrix  # noqa: E402
import wine_session  # noqa: E402
from wine_session import CHINESE, DAYLIMIT, WINE, application_title, date_text, windows_path  # noqa: E402

HOLDER = os.environ.get("DAYLIMIT_FILE_HOLDER", "")
TITLE = application_title(DAYLIMIT)
OPENED = re.compile(r'MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"')
REQUEST = "shutdown-request-w.txt"


def unescape(text):
    """A text as Wine's debug log writes a wide string, back as it was."""
    def one(match):
        escaped = match.group(1)
        if escaped[0] == "x" and len(escaped) == 5:
            return chr(int(escaped[1:], 16))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(escaped, escaped)
    return re.sub(r"\\(x[0-9a-fA-F]{4}|.)", one, text)


WINE_LAYOUT_FAILED = b"failed to map the shared user data"


class Program(wine_session.Daylimit):
    """daylimit.exe with its boxes logged and its shutdown requests written
    into a folder of their own."""

    def __init__(self, prefix, folder, requests):
        self.display = prefix.display
        self.folder = folder
        self.requests = requests
        self.stderr_path = prefix.log_path("daylimit-err.txt")
        # Wine itself now and then cannot lay out a new process's memory
        # ("failed to map the shared user data") and ends it before any of
        # the program runs: only that start is made again.
        for _ in range(3):
            with open(prefix.log_path("daylimit-out.txt"), "wb") as out, open(self.stderr_path, "wb") as err:
                self.process = subprocess.Popen([WINE, DAYLIMIT], cwd=folder.path, stdout=out, stderr=err,
                                                env=prefix.env(CHINESE, "+msgbox", record_dir=requests.path),
                                                start_new_session=True)
            if not harness.wait_until(lambda: self.process.poll() is not None, 1, 0.05):
                break
            with open(self.stderr_path, "rb") as err:
                if WINE_LAYOUT_FAILED not in err.read():
                    break

    def opened_boxes(self):
        return [unescape(text) for text in OPENED.findall(self.log())]


class WineFaults(fault_matrix.FaultMatrixCase, wine_session.WineTestCase):

    @classmethod
    def setUpClass(cls):
        if not HOLDER or not os.path.exists(HOLDER):
            raise unittest.SkipTest("file_holder.exe not built or not set")
        super().setUpClass()

    def today_text(self):
        return date_text(CHINESE, datetime.date.today())

    def uptime(self):
        return self.prefix.uptime_ms() // 1000

    def start_program(self, folder):
        requests = harness.Folder()
        self.addCleanup(requests.remove)
        program = Program(self.prefix, folder, requests)
        self.addCleanup(program.stop)
        return program

    def boxes(self, program):
        return program.windows(f"^{TITLE}$")

    def box_count(self, program):
        return len(self.boxes(program))

    def box_text(self, program):
        # The open box is the last one opened: at most one is open at a time.
        opened = harness.wait_until(program.opened_boxes, 5)
        self.assertTrue(opened, "no box in the log\n" + program.describe())
        return opened[-1]

    def press_ok(self, program):
        for box in self.boxes(program):
            self.assertEqual(self.prefix.probe("ok", TITLE).get("found"), "1", program.describe())
            self.assertTrue(harness.wait_until(lambda: box not in self.boxes(program), 10),
                            "the box did not close\n" + program.describe())

    def form_shown(self, program):
        return bool(program.windows("^Form1$"))

    def pixels(self):
        return self.display.pixels()

    def shutdown_requested(self, program):
        return program.requests.exists(REQUEST)

    def hold(self, path, exclusive):
        holder = subprocess.Popen([WINE, HOLDER, windows_path(path), "write" if exclusive else "read"],
                                  env=self.prefix.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)

        def release():
            holder.stdin.close()
            try:
                holder.wait(10)
            except subprocess.TimeoutExpired:
                harness.stop_process(holder)
            holder.stdout.close()

        # NOTE: Wine's own services may inherit the pipe, so no end of it is
        # awaited: only the first line.
        ready, _, _ = select.select([holder.stdout], [], [], 30)
        said = holder.stdout.readline().decode(errors="replace").strip() if ready else "nothing"
        if said != "held":
            release()
            raise AssertionError(f"file_holder could not hold {path}: {said}")
        return release

    def stop(self, program):
        program.stop()

    def describe(self, program):
        return program.describe()


fault_matrix.add_scenario_tests(WineFaults)


if __name__ == "__main__":
    unittest.main(verbosity=2)
