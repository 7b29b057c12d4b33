"""The fault matrix both builds run: each scenario's usage files, the fault
laid on them, and what the program must show and keep.

Every scenario runs in a folder of its own and checks three things:
- the error boxes: the exact text of each, in the order they open, never more
  than one open at a time; a failure that keeps coming back (a tick that
  cannot read the limit) shows the last listed text again;
- the window keeps running: shown, the process alive, and its text changing
  tick after tick; at the limit the timers stop before the save, so there the
  text stays as the last tick left it;
- record.txt: a failed save, or a start-up that never gets to the save, leaves
  conf.dat and record.txt byte for byte as they were and no record.txt.tmp
  (nor any other new file) behind, and asks for no shutdown; a save that can
  go through replaces record.txt with today's line, whose total tells what
  was carried from the old one, and asks for the shutdown.

A suite per build provides the program and what it takes to look at it
(FaultMatrixCase's abstract methods) and calls add_scenario_tests.
"""
import collections
import contextlib
import fcntl
import hashlib
import os
import random
import re
import subprocess
import tempfile
import time
import unittest

import harness

DIRECTORY = "a directory"  # a folder stands where the file should be

NEVER = b"LIMIT2000000000\r\n"   # a limit no total reaches
AT_ONCE = b"LIMIT0\r\n"          # reached by the first tick, which saves
EMPTY_LIMIT = "'' is not a valid integer value."

HOLD_CONF = "conf.dat held for writing by another process, sharing nothing"
HOLD_RECORD = "record.txt held open by another process, sharing reading only"
IMMUTABLE_RECORD = "record.txt read-only"
FULL_DISK = "a full disk"

HUGE_SIZE = 100 * 1024 * 1024


def todays(seconds, end=b"\r\n"):
    """record.txt's bytes for today's date text and seconds."""
    return lambda today: f"{today}*{seconds}".encode() + end


def huge(_today):
    # One line of 100 MB: digits all the way, then the line end.
    return b"0123456789" * (HUGE_SIZE // 10) + b"\r\n"


def garbage(_today):
    return bytes(random.Random(7).randrange(256) for _ in range(64 * 1024))


def eof_and_lone_crs(today):
    # Lone CRs are dropped from the line and 0x1A ends the data: the line
    # read is today's date text, "*3600".
    return f"{today[:2]}\r{today[2:]}*36\r00".encode() + b"\x1A*99\r\n" + b"\x1A" * 3


Scenario = collections.namedtuple("Scenario", "name conf record fault boxes carried")
Scenario.__doc__ = """conf, record: bytes, a function of today's date text, DIRECTORY, or None
for no file; fault: one of the fault names above or None; boxes: the texts
of the boxes in the order they open; carried: None when nothing may be saved,
else the seconds the save at the limit must carry over from the old record."""

SCENARIOS = [
    Scenario("conf_missing", None, todays(3600), None, ("File not found.", EMPTY_LIMIT), None),
    Scenario("conf_unreadable", NEVER, todays(3600), HOLD_CONF, ("I/O error 32.", EMPTY_LIMIT), None),
    Scenario("conf_directory", DIRECTORY, todays(3600), None, ("File access denied.", EMPTY_LIMIT), None),
    Scenario("conf_empty", b"", todays(3600), None, (EMPTY_LIMIT,), None),
    Scenario("conf_five_bytes", b"LIMIT", todays(3600), None, (EMPTY_LIMIT,), None),
    Scenario("conf_bad_limit", b"LIMIT7200 s\r\n", todays(3600), None,
             ("'7200 s' is not a valid integer value.",), None),
    Scenario("record_read_only_at_save", AT_ONCE, todays(3600), IMMUTABLE_RECORD, ("File access denied.",), None),
    Scenario("record_held_at_save", AT_ONCE, todays(3600), HOLD_RECORD, ("I/O error 32.",), None),
    Scenario("record_directory", AT_ONCE, DIRECTORY, None, ("File access denied.",), None),
    Scenario("record_huge", AT_ONCE, huge, None, (), 0),
    Scenario("record_binary_garbage", AT_ONCE, garbage, None, (), 0),
    Scenario("record_without_line_end", AT_ONCE, todays(3600, end=b""), None, (), 3600),
    Scenario("record_with_eof_and_lone_crs", AT_ONCE, eof_and_lone_crs, None, (), 3600),
    Scenario("full_disk_at_save", AT_ONCE, todays(3600), FULL_DISK, ("I/O error 112.",), None),
]


def snapshot(folder):
    """Every entry of a folder: a file's size and digest, a folder's entries."""
    entries = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            entries[name] = ("folder", tuple(sorted(os.listdir(path))))
        else:
            with open(path, "rb") as data:
                entries[name] = (os.path.getsize(path), hashlib.sha256(data.read()).hexdigest())
    return entries


class FaultMatrixCase(unittest.TestCase):
    """Runs the scenarios against one build; subclasses say how."""

    # The stand-in shutdown tool's request file, where it lands in the
    # scenario's folder (None when it is written elsewhere).
    request_in_folder = None

    # What a build provides.
    def today_text(self): raise NotImplementedError
    def uptime(self): raise NotImplementedError  # the program's clock, whole seconds
    def start_program(self, folder): raise NotImplementedError  # stopped by a cleanup it registers
    def box_count(self, program): raise NotImplementedError
    def box_text(self, program): raise NotImplementedError  # the one open box's text
    def press_ok(self, program): raise NotImplementedError
    def form_shown(self, program): raise NotImplementedError
    def pixels(self): raise NotImplementedError  # the window's place on screen
    def shutdown_requested(self, program): raise NotImplementedError
    def hold(self, path, exclusive): raise NotImplementedError  # returns a function that lets go
    def describe(self, program): raise NotImplementedError

    # The scenario, step by step.
    def run_scenario(self, scenario):
        today = self.today_text()
        folder = self.make_folder(scenario)
        for name, content in (("conf.dat", scenario.conf), ("record.txt", scenario.record)):
            if content is DIRECTORY:
                os.mkdir(folder.file(name))
            elif content is not None:
                folder.write(name, content(today) if callable(content) else content)
        self.lay_fault(scenario.fault, folder)
        before = snapshot(folder.path)

        first_second = self.uptime()
        program = self.start_program(folder)
        self.check_boxes(program, scenario.boxes)
        self.assertTrue(harness.wait_until(lambda: self.shown_or_close_repeat(program, scenario.boxes), 30, 0.2),
                        "the window was never shown\n" + self.describe(program))
        if scenario.conf == AT_ONCE:
            self.check_limit_reached(program, scenario)
        else:
            self.check_ticking(program, scenario.boxes)
        last_second = self.uptime()
        self.assertTrue(self.alive(program), "the program ended\n" + self.describe(program))
        self.stop(program)
        self.undo_faults()

        after = snapshot(folder.path)
        self.assertNotIn("record.txt.tmp", after, "the save left its temporary file")
        if scenario.carried is None:
            self.assertEqual(after, before, "the usage files changed")
        else:
            record = folder.read("record.txt")
            line = re.fullmatch(rb"(.*)\*(\d+)\r\n", record, re.DOTALL)
            self.assertIsNotNone(line, record[:200])
            self.assertIn(line.group(1).decode(), {today, self.today_text()})
            total = int(line.group(2))
            self.assertTrue(scenario.carried + first_second <= total <= scenario.carried + last_second,
                            f"saved {total}, expected {scenario.carried} carried over "
                            f"{first_second}..{last_second} s of uptime")
            expected = dict(before, **{"record.txt": after["record.txt"]})
            if self.request_in_folder:
                expected[self.request_in_folder] = after.get(self.request_in_folder)
            self.assertEqual(after, expected, "files other than record.txt changed")

    def check_boxes(self, program, texts):
        for number, text in enumerate(texts, 1):
            self.assertTrue(harness.wait_until(lambda: self.box_count(program), 30, 0.1),
                            f"box {number} ({text!r}) never opened\n" + self.describe(program))
            self.assertEqual(self.box_text(program), text, f"box {number}")
            self.assertEqual(self.box_count(program), 1, "boxes piled up")
            self.press_ok(program)

    def shown_or_close_repeat(self, program, texts):
        """True once the window is shown; until then closes any box that
        opens after the listed ones, which must repeat the last listed text."""
        if self.form_shown(program):
            return True
        if self.box_count(program):
            self.assertTrue(texts, "a box opened\n" + self.describe(program))
            self.assertEqual(self.box_text(program), texts[-1])
            self.press_ok(program)
        return False

    def check_ticking(self, program, texts):
        """The text changes tick after tick, under the box a failing tick
        opens again, and never more than one box is open."""
        self.assertTrue(harness.wait_until(lambda: harness.count_pixels(self.pixels(), harness.is_red) > 100,
                                           10, 0.2), "no red text\n" + self.describe(program))
        first = self.pixels()
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertLessEqual(self.box_count(program), 1, "boxes piled up")
            time.sleep(0.25)
        self.assertNotEqual(self.pixels(), first, "the text stopped changing")
        if texts:
            # The failure comes back every tick: a box is open again, one.
            self.assertEqual(self.box_count(program), 1, "no box open again\n" + self.describe(program))
            self.assertEqual(self.box_text(program), texts[-1])

    def check_limit_reached(self, program, scenario):
        if scenario.carried is not None:
            self.assertTrue(harness.wait_until(lambda: self.shutdown_requested(program), 30, 0.2),
                            "no shutdown requested\n" + self.describe(program))
        self.assertTrue(harness.wait_until(lambda: harness.count_pixels(self.pixels(), harness.is_red) > 100,
                                           10, 0.2), "no red text\n" + self.describe(program))
        # Both timers are off: the text stays, and a failed save is not tried
        # again.
        shown = self.pixels()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            self.assertLessEqual(self.box_count(program), 1, "boxes piled up")
            time.sleep(0.25)
        self.assertEqual(self.pixels(), shown, "the text changed after the limit")
        if self.box_count(program):
            self.assertTrue(scenario.boxes, "a box opened\n" + self.describe(program))
            self.assertEqual(self.box_text(program), scenario.boxes[-1])
        if scenario.carried is None:
            self.assertFalse(self.shutdown_requested(program), "a shutdown was requested after a failed save")

    # Folders and faults.
    def make_folder(self, scenario):
        if scenario.fault != FULL_DISK:
            folder = harness.Folder()
            self.addCleanup(folder.remove)
            return folder
        # A small file system of its own, filled up once the files are in.
        mount_point = tempfile.mkdtemp(prefix="daylimit-full-")
        self.addCleanup(os.rmdir, mount_point)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", mount_point],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a small tmpfs: " + done.stdout.strip())
        self.addCleanup(self.unmount, mount_point)
        folder = harness.Folder()
        os.rmdir(folder.path)
        folder.path = os.path.join(mount_point, "usage")
        os.mkdir(folder.path)
        return folder

    @staticmethod
    def unmount(mount_point):
        if subprocess.run(["umount", mount_point], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", "-l", mount_point], check=True)

    def lay_fault(self, fault, folder):
        self.undo = []
        if fault == HOLD_CONF:
            self.undo.append(self.hold(folder.file("conf.dat"), exclusive=True))
        elif fault == HOLD_RECORD:
            self.undo.append(self.hold(folder.file("record.txt"), exclusive=False))
        elif fault == IMMUTABLE_RECORD:
            # NOTE: root writes through permission bits, and so does Wine
            # run as root through the read-only attribute, which it keeps in
            # them; the immutable flag stops root too.
            record = folder.file("record.txt")
            done = subprocess.run(["chattr", "+i", record], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
            if done.returncode != 0:
                self.skipTest("cannot make record.txt immutable: " + done.stdout.strip())
            self.undo.append(lambda: subprocess.run(["chattr", "-i", record], check=True))
        elif fault == FULL_DISK:
            self.reserve_request_space(folder)
            with open(os.path.join(os.path.dirname(folder.path), "filler"), "wb", buffering=0) as filler:
                with contextlib.suppress(OSError):
                    while True:
                        filler.write(b"\0" * 4096)
                        filler.flush()
        self.addCleanup(self.undo_faults)

    def undo_faults(self):
        while self.undo:
            self.undo.pop()()

    def reserve_request_space(self, folder):
        """Keeps room for the stand-in's request on a disk about to be full."""

    # The program.
    def alive(self, program):
        return program.process.poll() is None

    def stop(self, program):
        harness.stop_process(program.process)


def hold_with_flock(path, exclusive):
    """Holds a file's lock from another process, as another copy of the
    program (or any program that locks it) would; returns the release."""
    holder = subprocess.Popen(["flock", "--exclusive" if exclusive else "--shared", path, "cat"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, start_new_session=True)

    def held():
        with open(path, "rb") as probe:
            try:
                fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return True
            fcntl.flock(probe, fcntl.LOCK_UN)
            return False

    def release():
        holder.stdin.close()
        try:
            holder.wait(5)
        except subprocess.TimeoutExpired:
            harness.stop_process(holder)

    if not harness.wait_until(held, 5):
        release()
        raise AssertionError(f"flock never held {path}")
    return release


def add_scenario_tests(cls, known_faults=None):
    """Adds one test per scenario to cls; known_faults maps a scenario's name
    to why it is expected to fail on this build."""
    known_faults = known_faults or {}
    for scenario in SCENARIOS:
        def test(self, scenario=scenario):
            self.run_scenario(scenario)
        test.__name__ = f"test_{scenario.name}"
        test.__doc__ = None
        if scenario.name in known_faults:
            test = unittest.expectedFailure(test)
        setattr(cls, test.__name__, test)
    return cls
