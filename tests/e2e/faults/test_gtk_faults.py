"""The fault matrix on the GTK program, on one Xvfb display with openbox.

It starts only the test build of the program, whose shutdown tool is the
stand-in that writes down its arguments. The boxes' texts are read through
the accessibility bus (AT-SPI) of a D-Bus session of the suite's own: the
labels' exact texts, as the box shows them.

Usage: test_gtk_faults.py --program P --standin S [unittest args]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import fault_matrix  # noqa: E402

TOOLS = argparse.Namespace()
TITLE = "daylimit"  # the title of a program file named daylimit
LOCALE = "en_US.UTF-8"  # short dates as %m/%d/%Y
SYSTEM_PYTHON = "/usr/bin/python3"  # the Python with the AT-SPI bindings
REQUEST = "shutdown-request.txt"


class Program:
    def __init__(self, suite, folder):
        self.folder = folder
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([TOOLS.program], cwd=folder.path, env=suite.program_env(),
                                        stdout=subprocess.DEVNULL, stderr=self.errors, start_new_session=True)

    def error_text(self):
        if self.errors.closed:
            return ""
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")


class SessionBus:
    """A D-Bus session of the suite's own, for the accessibility bus that the
    program and the reader meet on; ends with everything it started."""

    def __init__(self, display):
        self.runtime = tempfile.mkdtemp(prefix="daylimit-faults-run-")
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            env=display.env(XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        # The accessibility bus and its registry run in the daemon's group.
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.process.stdout.close()
        subprocess.run(["rm", "-rf", self.runtime])


class GtkFaults(fault_matrix.FaultMatrixCase):
    request_in_folder = REQUEST

    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.addClassCleanup(cls.display.close)
        cls.bus = SessionBus(cls.display)
        cls.addClassCleanup(cls.bus.close)

    @classmethod
    def program_env(cls):
        return cls.display.env(LC_ALL=LOCALE, DBUS_SESSION_BUS_ADDRESS=cls.bus.address,
                               XDG_RUNTIME_DIR=cls.bus.runtime)

    def today_text(self):
        return time.strftime("%m/%d/%Y")

    def uptime(self):
        return int(time.clock_gettime(time.CLOCK_MONOTONIC))

    def start_program(self, folder):
        program = Program(self, folder)
        self.addCleanup(self.stop, program)
        return program

    def boxes(self, program):
        return self.display.find_windows(pid=program.process.pid, name=f"^{TITLE}$")

    def box_count(self, program):
        return len(self.boxes(program))

    def box_text(self, program):
        def read():
            done = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_boxes.py"), str(program.process.pid)],
                                  env=self.program_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, timeout=30)
            texts = json.loads(done.stdout or "[]")
            return texts if len(texts) == 1 else None
        texts = harness.wait_until(read, 10, 0.2)
        self.assertIsNotNone(texts, "no box to read\n" + self.describe(program))
        return texts[0]

    def press_ok(self, program):
        for box in self.boxes(program):
            # A key can go astray on a busy display: pressed again until the box goes.
            for _ in range(3):
                self.display.run(["xdotool", "windowfocus", "--sync", str(box), "key", "Return"])
                if harness.wait_until(lambda: box not in self.boxes(program), 5):
                    break
            else:
                self.fail("the box did not close\n" + self.describe(program))

    def form_shown(self, program):
        return bool(self.display.find_windows(pid=program.process.pid, name="^Form1$"))

    def pixels(self):
        return self.display.pixels()

    def shutdown_requested(self, program):
        return program.folder.exists(REQUEST)

    def hold(self, path, exclusive):
        # NOTE: a lock another process holds is what a sharing violation is
        # on Linux: the program reads under a shared lock and writes under
        # an exclusive one, and root's reads are stopped by nothing else.
        return fault_matrix.hold_with_flock(path, exclusive)

    def reserve_request_space(self, folder):
        # The stand-in writes its request into the full folder: a page kept
        # in its part file is freed as it rewrites it, so a request made
        # after a failed save would still be seen.
        folder.write(REQUEST + ".part", b"\0" * 4096)

    def stop(self, program):
        super().stop(program)
        if not program.errors.closed:
            errors = program.error_text()
            program.errors.close()
            # NOTE: the accessibility bridge logs Atk and GObject criticals of
            # its own when a box is read after an earlier one was destroyed.
            self.assertNotRegex(errors, r"(Gtk|Gdk)-(CRITICAL|WARNING)", "GTK complained")

    def describe(self, program):
        windows = []
        for window in self.display.find_windows(pid=program.process.pid, name="", visible=False):
            name = self.display.run(["xdotool", "getwindowname", str(window)]).strip()
            windows.append(f"{window} {name!r}")
        return (f"exit code {program.process.poll()}, windows {windows}, "
                f"folder {sorted(os.listdir(program.folder.path))}\n{program.error_text()[-2000:]}")


fault_matrix.add_scenario_tests(GtkFaults)


if __name__ == "__main__":
    harness.run_program_tests(TOOLS)
