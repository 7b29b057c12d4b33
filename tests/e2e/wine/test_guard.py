"""The guard under Wine: daylimit-guard.exe as a service in the test prefix
and in the foreground, with the stand-in as the prefix's shutdown.exe.

The parent's conf.dat and the guard's state folder sit in a folder of the
test's own, named by --conf and --state-dir. Wine runs a service only while
some ordinary program runs in the prefix: the probe sleeps for that. Its
event log records nothing, so the foreground run's standard error is read.
"""
import os
import re
import signal
import subprocess
import time
import unittest

import harness
from wine_session import CHINESE, PROBE, WINE, WineTestCase, todays_record, windows_path

GUARD = os.environ.get("DAYLIMIT_GUARD_EXE", "")
SERVICE = "daylimit-guard"
PARAMETERS = "/s /C " + harness.WARNING
COMMAND_LINE = re.compile(r'"[^"]*\\shutdown\.exe ?" (.*)', re.IGNORECASE | re.DOTALL)


def total_of(record):
    """The seconds of a record line."""
    return int(record.decode().rstrip("\r\n").rpartition("*")[2])


class GuardTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD):
            self.skipTest("daylimit-guard.exe not built or not set")
        # The parent's folder: conf.dat, and the guard's state folder below.
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.state = os.path.join(self.parent.path, "guard")

    def guard_arguments(self):
        return ["--conf", windows_path(self.parent.file("conf.dat")), "--state-dir", windows_path(self.state)]

    def uptime(self):
        """Wine's uptime in seconds, and Linux's monotonic clock at that moment."""
        return self.prefix.uptime_ms() / 1000, time.monotonic()

    def record(self):
        path = os.path.join(self.state, "record.txt")
        return open(path, "rb").read() if os.path.exists(path) else b""

    def keep_prefix_alive(self):
        keeper = subprocess.Popen([WINE, PROBE, "sleep", "600"], env=self.prefix.env(), start_new_session=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, keeper)

    def service_requests(self):
        """The command lines the stand-in recorded for the service, which has
        no record folder in its environment and writes to C:\\."""
        path = os.path.join(self.prefix.path, "drive_c", "shutdown-request-w.txt")
        return open(path, "rb").read().decode("utf-8").splitlines() if os.path.exists(path) else []

    def wait_for_request(self, count, timeout):
        if not harness.wait_until(lambda: len(self.service_requests()) >= count, timeout, step=0.1):
            raise AssertionError(f"no request {count} in {timeout} s")
        return time.monotonic()

    def test_as_a_service_it_alone_enforces_with_the_window_killed_and_its_record_zeroed(self):
        (wine_now, linux_now) = self.uptime()
        limit = int(wine_now) + 25
        self.parent.write("conf.dat", f"LIMIT{limit}\r\n")

        # The child's window: killed, its record zeroed, its limit raised.
        program, folder = self.start(conf=f"LIMIT{limit}\r\n", record=todays_record(CHINESE, 0))
        self.assertTrue(program.wait_for_window(), program.describe())
        program.stop()
        folder.write("record.txt", todays_record(CHINESE, 0))
        folder.write("conf.dat", "LIMIT2147483647\r\n")

        self.keep_prefix_alive()
        command = " ".join(f'"{part}"' if " " in part or "\\" in part else part
                           for part in [windows_path(GUARD)] + self.guard_arguments())
        self.prefix.run(["sc", "create", SERVICE, "binPath=", command, "start=", "demand"])
        self.prefix.run(["sc", "start", SERVICE])
        self.assertTrue(harness.wait_until(lambda: os.path.exists(os.path.join(self.state, "record.txt")), 10),
                        "the service did not start")

        seen = self.wait_for_request(1, timeout=limit - wine_now + 15)
        self.assertLessEqual(seen - linux_now + wine_now, limit + 2.5, "the request came more than 2 s late")
        wide = COMMAND_LINE.fullmatch(self.service_requests()[0])
        self.assertEqual(wide and wide.group(1), PARAMETERS, self.service_requests())
        self.assertGreaterEqual(total_of(self.record()), limit)

        # Still running two minutes on: asked again.
        again = self.wait_for_request(2, timeout=130)
        self.assertGreaterEqual(again - seen, 119)
        self.assertLessEqual(again - seen, 122.5)

        # sc stop saves the total of that moment, not the last minute's.
        self.prefix.run(["sc", "stop", SERVICE])
        self.assertTrue(harness.wait_until(lambda: "STOPPED" in self.prefix.run(["sc", "query", SERVICE]), 10))
        (stopped, _) = self.uptime()
        self.assertGreaterEqual(total_of(self.record()), int(stopped) - 3)
        self.assertEqual(len(self.service_requests()), 2)

    def start_in_foreground(self):
        errors = self.prefix.log_path("guard-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, GUARD, "--foreground"] + self.guard_arguments(),
                                     env=self.prefix.env(record_dir=self.parent.path), stdout=subprocess.DEVNULL,
                                     stderr=err)
        self.addCleanup(harness.stop_process, guard)
        return guard, lambda: open(errors, "rb").read().decode("utf-8", "replace")

    def test_in_the_foreground_a_reached_limit_is_requested_at_once_and_ctrl_c_saves(self):
        self.parent.write("conf.dat", "LIMIT3600\r\n")
        os.makedirs(self.state)
        with open(os.path.join(self.state, "record.txt"), "wb") as record:
            record.write(todays_record(CHINESE, 3600).encode())
        guard, log = self.start_in_foreground()
        requested = harness.wait_until(lambda: self.parent.exists("shutdown-request-w.txt"), 15, step=0.1)
        self.assertTrue(requested, log())
        line = self.parent.read("shutdown-request-w.txt").decode("utf-8").splitlines()
        self.assertEqual(len(line), 1)
        self.assertEqual(COMMAND_LINE.fullmatch(line[0]).group(1), PARAMETERS)
        self.assertIn("limit of 3600 s reached", log())

        guard.send_signal(signal.SIGINT)  # Ctrl+C
        self.assertEqual(guard.wait(15), 0)
        self.assertIn("stopped:", log())
        self.assertGreater(total_of(self.record()), 3600)

    def test_in_the_foreground_a_failure_is_told_once_while_it_lasts(self):
        guard, log = self.start_in_foreground()  # no conf.dat
        self.assertTrue(harness.wait_until(lambda: "started" in log(), 15), log())
        time.sleep(3)
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)
        self.assertEqual(log().count("File not found"), 1, log())
        self.assertFalse(self.parent.exists("shutdown-request-w.txt"))


if __name__ == "__main__":
    unittest.main()
