"""The guard's warnings, status, grants and history on Linux, end to end.

The guard runs as root as in the tamper test (test_guard_linux.py, whose
folders, child and guard this test shares), a test build whose shutdown
tool only writes down its requests. The child, a real user made for the
run, has a session of its own: an Xvfb display, a session bus
(dbus-daemon), a notification service on it that writes down every Notify
call (notification_recorder.py), and daylimit-notify as its autostart
entry starts it. The parent's grants move the time left across the three
warning points, so the test needs only the last minute of a day.

Usage: test_guard_speaks_linux.py --program G --standin GS --guard G --guard-standin GS
       --notifier N --recorder R [unittest args]
"""
import datetime
import fcntl
import json
import os
import shutil
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_guard_linux as tamper  # noqa: E402

TOOLS = tamper.TOOLS
NOT_RUNNING = "the guard is not running: no limit is enforced now"


def warning(minutes):
    return f"今天的时间还剩 {minutes} 分钟！请保存文件，时间到了电脑会关机。"


def read_text(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


class Session:
    """The child's session: its bus, the recording notification service and
    the notifiers started in it."""

    made = 0  # each session a folder of its own

    def __init__(self, test, child, display, system, click=None, language="C.UTF-8"):
        """click: the action key the notification service clicks as soon as
        a notification offers it; language: the session's LC_ALL."""
        self.test, self.child, self.system = test, child, system
        Session.made += 1
        self.folder = os.path.join(child.home, f"session-{os.getpid()}-{Session.made}")
        test.assertEqual(child.run(f"mkdir -p {self.folder}"), 0)
        self.calls_file = os.path.join(self.folder, "notifications.jsonl")
        address_file = os.path.join(self.folder, "bus-address")
        self.bus = child.start(f"exec dbus-daemon --session --nofork --print-address=1 > {address_file}")
        test.addCleanup(harness.stop_process, self.bus)
        address = harness.wait_until(lambda: os.path.exists(address_file) and read_text(address_file).strip(), 10)
        test.assertTrue(address, "no session bus")
        self.environment = {"DISPLAY": display.name, "DBUS_SESSION_BUS_ADDRESS": address, "XDG_RUNTIME_DIR": self.folder,
                            "LC_ALL": language}
        recorder = os.path.join(system.bin, "notification_recorder.py")
        shutil.copy(TOOLS.recorder, recorder)
        clicks = f" --click {click}" if click else ""
        service = child.start(f"exec python3 {recorder} {self.calls_file}{clicks}", **self.environment)
        test.addCleanup(harness.stop_process, service)
        test.assertTrue(harness.wait_until(lambda: os.path.exists(self.calls_file + ".ready"), 10),
                        "the notification service did not start")

    def start_notifier(self):
        """daylimit-notify as the autostart entry starts it, reading the
        guard's published files in its state folder."""
        notifier = os.path.join(self.system.bin, "daylimit-notify")
        if not os.path.exists(notifier):
            shutil.copy(TOOLS.notifier, notifier)
        process = self.child.start(f"exec {notifier} --folder {self.system.public}", **self.environment)
        self.test.addCleanup(harness.stop_process, process)
        return process

    def calls(self):
        if not os.path.exists(self.calls_file):
            return []
        return [json.loads(line) for line in read_text(self.calls_file).splitlines()]

    def wait_for_calls(self, count, timeout):
        """The calls once there are count of them; the uptime they were seen at."""
        if not harness.wait_until(lambda: len(self.calls()) >= count, timeout, step=0.02):
            raise AssertionError(f"no notification {count} within {timeout} s: {self.calls()}")
        return self.calls(), tamper.uptime()


class Terminal:
    """daylimit-notify --terminal on a terminal of its own, as a text log-in
    starts it; the test reads what it writes there."""

    def __init__(self, test, notifier, folder):
        self.master, slave = os.openpty()

        def own_the_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([notifier, "--terminal", "--folder", folder], stdin=slave, stdout=slave,
                                        stderr=slave, preexec_fn=own_the_terminal)
        os.close(slave)
        test.addCleanup(harness.stop_process, self.process)
        os.set_blocking(self.master, False)
        self.written = b""

    def text(self):
        try:
            self.written += os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            pass
        return self.written.decode("utf-8", "replace")

    def hang_up(self):
        os.close(self.master)


class GuardSpeaksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.refuse_unless_standin(TOOLS.guard, TOOLS.guard_standin)
        if os.geteuid() != 0:
            raise unittest.SkipTest("the guard runs as root and the test makes a user")
        cls.child = tamper.Child()
        cls.addClassCleanup(cls.child.remove)
        cls.display = harness.Display(window_manager=False)
        cls.addClassCleanup(cls.display.close)

    def setUp(self):
        self.system = tamper.System()
        self.addCleanup(self.system.remove)
        self.guard_copy = os.path.join(self.system.bin, "daylimit-guard")
        shutil.copy(TOOLS.guard, self.guard_copy)

    def verb(self, *arguments, as_child=False):
        """daylimit-guard VERB ... --state-dir, as root or as the child;
        returns the exit code and what it printed."""
        command = [self.guard_copy, *arguments, "--state-dir", self.system.state, "--public-dir", self.system.public,
                   "--conf", self.system.conf]
        if as_child:
            command = ["runuser", "-u", self.child.name, "--", "env", "-i", *self.child.environment(), *command]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8", "TZ": os.environ["TZ"]})
        return done.returncode, done.stdout + done.stderr

    def test_the_warnings_reach_the_session_and_the_parent_answers_with_the_verbs(self):
        session = Session(self, self.child, self.display, self.system)
        first_notifier = session.start_notifier()
        terminal = Terminal(self, TOOLS.notifier, self.system.public)
        time.sleep(0.3)
        self.assertIsNone(first_notifier.poll(), "the notifier ended")
        code, said = self.verb("status", as_child=True)
        self.assertEqual(code, 3, said)
        self.assertIn("the guard has published no status", said)

        # 15 min and 3 s left at the start: the first warning three seconds on.
        self.system.write_conf(tamper.guard_total_now()[0] + 15 * 60 + 3)
        guard = tamper.Guard(self.system)
        self.addCleanup(guard.close)
        calls, seen = session.wait_for_calls(1, 10)
        self.assertEqual(calls[0]["body"], warning(15))
        self.assertEqual((calls[0]["summary"], calls[0]["app"], calls[0]["urgency"]), ("每日限时", "daylimit", 1))

        # The child locks the notice and keeps it open: each notice is a new
        # file renamed over the old, so the warnings still come, to every
        # session.
        holder = self.child.start(f"exec flock -x {os.path.join(self.system.public, 'notice')} sleep 600")
        self.addCleanup(harness.stop_process, holder)

        # Someone who logs on now is told at once how many minutes remain.
        # (That session ends there: one notifier a session.)
        logged_on = session.start_notifier()
        calls, _ = session.wait_for_calls(2, 5)
        self.assertIn(calls[1]["body"], (warning(15), warning(14)))
        harness.stop_process(logged_on)

        # Any user may read the status; only root may grant.
        code, said = self.verb("status", as_child=True)
        self.assertEqual(code, 0, said)
        self.assertRegex(said, r"^today [\d hmin]+ of [\d hmin]+, 1[45] min left\n$")
        code, said = self.verb("grant", "30m", as_child=True)
        self.assertEqual(code, 4, said)
        self.assertIn("only root or an administrator may grant extra time", said)
        self.assertFalse(os.path.exists(os.path.join(self.system.state, "grant.txt")))

        # The parent takes ten minutes back: the guard takes it within two
        # seconds, and the 5 min point is crossed.
        granted = tamper.uptime()
        self.assertEqual(self.verb("grant", "-10m")[0], 0)
        calls, _ = session.wait_for_calls(3, 10)
        self.assertLessEqual(calls[2]["at"] - granted, 2.5)
        self.assertEqual(calls[2]["body"], warning(5))
        self.assertEqual(calls[2]["urgency"], 1)
        # Each notice replaces the session's last.
        self.assertEqual(calls[2]["replaces_id"], calls[0]["id"])

        # Four more: the last warning, critical, until it is closed.
        self.assertEqual(self.verb("grant", "-4m")[0], 0)
        calls, _ = session.wait_for_calls(4, 5)
        self.assertEqual(calls[3]["body"], warning(1))
        self.assertEqual((calls[3]["urgency"], calls[3]["expire_timeout"]), (2, 0))

        # A text log-in has them too, on its terminal; the notifier ends
        # with the terminal.
        self.assertTrue(harness.wait_until(lambda: warning(1) in terminal.text(), 3), terminal.text())
        for minutes in (15, 5, 1):
            self.assertIn(f"*** 每日限时: {warning(minutes)} ***", terminal.text())
        terminal.hang_up()
        terminal.process.wait(5)

        # The limit, then extra time after the end has begun: the pending
        # request is called off.
        guard.wait_for_requests(1, 70)
        self.assertEqual(guard.requests(), [tamper.WARNED])
        code, said = self.verb("status")
        self.assertEqual(code, 0)
        self.assertIn("time is up", said)
        self.assertEqual(self.verb("grant", "10m")[0], 0)
        self.assertTrue(harness.wait_until(lambda: len(guard.requests()) == 2, 3), guard.log())
        self.assertEqual(guard.requests(), [tamper.WARNED, "-c"])
        code, said = self.verb("status", as_child=True)
        self.assertRegex(said, r"^today .* - 4 min extra, (9|10) min left\n$")

        # The history is the parent's to read, as the guard's whole folder is.
        code, said = self.verb("history", "--days", "2", as_child=True)
        self.assertEqual(code, 1, said)
        self.assertIn("File access denied", said)
        code, said = self.verb("history", "--days", "2", "--csv")
        self.assertEqual(code, 0, said)
        lines = said.splitlines()
        self.assertEqual(lines[0], "date,total_seconds,limit_seconds,extra_seconds,requests")
        today, total, limit, extra, requests = lines[1].split(",")
        self.assertEqual(requests, "")  # nobody asked for more time
        self.assertEqual(today, datetime.date.today().isoformat())
        self.assertGreater(int(total), 0)
        self.assertEqual(int(extra), (-10 - 4 + 10) * 60)
        code, said = self.verb("history", "--days", "2")
        self.assertEqual(len(said.splitlines()), 3, said)
        self.assertIn("#", said.splitlines()[1])

        # Once the guard has stopped, status says so with its own exit code.
        self.assertEqual(guard.stop(), 0)
        self.assertEqual(self.verb("status", as_child=True), (3, NOT_RUNNING + "\n"))
        self.assertEqual(len(session.calls()), 4, session.calls())
        self.assertIsNone(first_notifier.poll(), "the notifier ended")


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--guard", "--guard-standin", "--notifier", "--recorder")
