"""The guard on Linux against what a child with a standard account can try.

The guard runs as root, in the foreground as systemd runs it, with the
parent's conf.dat and its state folder laid out as the package lays them out
under / (etc/daylimit/conf.dat, var/lib/daylimit) in a root-owned folder of
the test's own. The child is a real user made with useradd for the run, who
runs the window program from its own data folder on an Xvfb display and
tries each tamper with runuser: every "denied" is tried and seen to fail,
every "allowed" is done and the guard is seen to enforce all the same.

Both programs are test builds whose shutdown tools only write down their
requests; they are refused otherwise.

Usage: test_guard_linux.py --program P --standin S --guard G --guard-standin GS [unittest args]
"""
import argparse
import datetime
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

TOOLS = argparse.Namespace()
WARNED = "|".join(["-P", "+1", harness.GUARD_WARNING])
FORCED = "|".join(["-P", "now"])


def evening_zone():
    """A time zone in which it is about 20:00 now, for this process, the guard
    and the child alike: a day's total starts from the uptime only where
    the uptime is shorter than the time since midnight, and a run just after
    midnight would start nearly from 0."""
    offset = (20 - time.gmtime().tm_hour + 12) % 24 - 12  # hours east of UTC, -12..11
    return f"EVE{-offset:+d}"  # POSIX counts west of UTC


def zone_minutes_past_midnight(minutes):
    """A time zone in which it is that many minutes past midnight now: where
    the machine has been up longer, the guard's day starts from its midnight
    and not from the boot, as on any machine up for more than a day."""
    now = time.gmtime()
    east = (minutes * 60 - (now.tm_hour * 3600 + now.tm_min * 60) + 43200) % 86400 - 43200
    west = -east
    sign = "-" if west < 0 else "+"
    return f"NEAR{sign}{abs(west) // 3600}:{abs(west) % 3600 // 60:02d}"


# DAYLIMIT_E2E_MINUTES_PAST_MIDNIGHT=N runs the tests in a zone N minutes
# past midnight instead of the evening's.
_near_midnight = os.environ.get("DAYLIMIT_E2E_MINUTES_PAST_MIDNIGHT")
os.environ["TZ"] = zone_minutes_past_midnight(int(_near_midnight)) if _near_midnight else evening_zone()
time.tzset()


def uptime():
    """The guard's clock, in seconds."""
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def guard_total_now():
    """Today's total of a guard that starts now with no record: the uptime,
    or the time since midnight when the computer ran through it; and the
    guard's clock at that moment, from which the total grows a second a
    second."""
    at = uptime()
    now = datetime.datetime.now()
    since_midnight = now.hour * 3600 + now.minute * 60 + now.second
    return min(since_midnight, int(at)), at


def saved_total(record):
    """Today's total from the first line of the guard's record."""
    return int(record.decode().split("\r\n", 1)[0].partition("*")[2])


def date_text(day):
    """The date text under the C locale: m/d/yy."""
    return f"{day.month}/{day.day}/{day.year % 100:02d}"


class Child:
    """A standard user made for the test run, and what it runs."""

    def __init__(self):
        self.name = f"dlchild{os.getpid()}"
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", self.name], check=True)
        self.home = pwd.getpwnam(self.name).pw_dir

    def run(self, command):
        """Runs a shell command as the child; returns its exit code."""
        return self.run_telling(command)[0]

    def run_telling(self, command):
        """Runs a shell command as the child; returns its exit code and what
        it wrote on standard error."""
        done = subprocess.run(["runuser", "-u", self.name, "--", "env", "-i", *self.environment(), "sh", "-c",
                               command], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return done.returncode, done.stderr

    def start(self, command, **extra):
        return subprocess.Popen(["runuser", "-u", self.name, "--", "env", "-i", *self.environment(**extra), "sh",
                                 "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def environment(self, **extra):
        """A clean environment for env -i, as KEY=VALUE words."""
        env = {"HOME": self.home, "USER": self.name, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "TZ": os.environ["TZ"], **extra}
        return [f"{key}={value}" for key, value in env.items()]

    def remove(self):
        # Only this PID namespace's: a booted test container shares the host's
        # uids, and its users' processes are not this user's to end.
        subprocess.run(["pkill", "-KILL", "-u", self.name, "--ns", str(os.getpid()), "--nslist", "pid"],
                       stderr=subprocess.DEVNULL)
        time.sleep(0.2)
        subprocess.run(["userdel", "--remove", self.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class System:
    """A root-owned folder laid out as the package lays out /: the parent's
    conf.dat, the guard's state folder, and where its stand-in writes."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="daylimit-guard-")
        os.chmod(self.root, 0o755)  # the child may look, as at /
        self.conf_folder = os.path.join(self.root, "etc", "daylimit")
        self.conf = os.path.join(self.conf_folder, "conf.dat")
        self.state = os.path.join(self.root, "var", "lib", "daylimit")
        self.record = os.path.join(self.state, "record.txt")
        self.requests_folder = os.path.join(self.root, "run")
        self.public = os.path.join(self.requests_folder, "daylimit")
        for folder in (self.conf_folder, os.path.dirname(self.state), self.requests_folder):
            os.makedirs(folder, mode=0o755)
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin, mode=0o755)

    def write_conf(self, limit):
        with open(self.conf, "wb") as conf:
            conf.write(f"LIMIT{limit}\r\n".encode())
        os.chmod(self.conf, 0o644)

    def read(self, path):
        with open(path, "rb") as source:
            return source.read()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Guard:
    """The guard started as root, as its unit starts it."""

    def __init__(self, system):
        self.system = system
        self.log_file = tempfile.NamedTemporaryFile(prefix="guard-log-", delete=False)
        self.process = subprocess.Popen(
            [TOOLS.guard, "--foreground", "--conf", system.conf, "--state-dir", system.state,
             "--public-dir", system.public],
            cwd=system.requests_folder, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": os.environ["TZ"]},
            stdout=subprocess.DEVNULL, stderr=self.log_file)

    def log(self):
        with open(self.log_file.name, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def requests(self):
        path = os.path.join(self.system.requests_folder, "shutdown-requests.log")
        if not os.path.exists(path):
            return []
        return self.system.read(path).decode("utf-8").splitlines()

    def request_times(self):
        """When the stand-in was asked each request: the guard's clock and the
        UTC seconds, a pair each."""
        path = os.path.join(self.system.requests_folder, "shutdown-requests.times")
        if not os.path.exists(path):
            return []
        return [tuple(float(word) for word in line.split()) for line in self.system.read(path).decode().splitlines()]

    def wait_for_requests(self, count, timeout):
        """Polls for the count-th request; returns the guard's clock when the
        stand-in was asked it, however late the poll saw it."""
        deadline = time.monotonic() + timeout
        while len(self.requests()) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"no request {count} within {timeout} s; log:\n{self.log()}")
            time.sleep(0.1)
        return self.request_times()[count - 1][0]

    def request_utc(self, count):
        """The UTC seconds at which the stand-in was asked the count-th request."""
        return self.request_times()[count - 1][1]

    def status(self):
        """The key=value lines of the status the guard publishes; none while
        it is missing."""
        path = os.path.join(self.system.public, "status")
        if not os.path.exists(path):
            return {}
        lines = self.system.read(path).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def stop(self):
        """SIGTERM, as systemd stops it; returns its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(10)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.unlink(self.log_file.name)


class GuardCase(unittest.TestCase):
    """A system folder of the test's own, and the guard started in it."""

    def setUp(self):
        self.system = System()
        self.addCleanup(self.system.remove)

    def start_guard(self):
        guard = Guard(self.system)
        self.addCleanup(guard.close)
        return guard


class GuardTamperTest(GuardCase):
    @classmethod
    def setUpClass(cls):
        harness.refuse_unless_standin(TOOLS.guard, TOOLS.guard_standin)
        if os.geteuid() != 0:
            raise unittest.SkipTest("the guard runs as root and the test makes a user")
        cls.child = Child()
        cls.addClassCleanup(cls.child.remove)
        cls.display = harness.Display(window_manager=False)
        cls.addClassCleanup(cls.display.close)

    # What the system says when it refuses the child: a command that fails
    # for any other reason (a typo, a missing tool) shows nothing.
    REFUSALS = ("Permission denied", "Operation not permitted")

    def denied(self, what, command):
        code, errors = self.child.run_telling(command)
        self.assertNotEqual(code, 0, f"the child could {what}: {command}")
        self.assertTrue(any(refusal in errors for refusal in self.REFUSALS),
                        f"{command} failed, but not because the system refused it: {errors!r}")

    def hold(self, start, path, exclusive):
        """A lock on path taken by start(command); returns once the lock is
        seen held (a non-blocking lock of the other kind is refused)."""
        holder = start(f"exec flock {'-x' if exclusive else '-s'} {path} sleep 600")
        self.addCleanup(harness.stop_process, holder)

        def held():
            probe = subprocess.run(["flock", "-n", "-E", "75", "-x" if not exclusive else "-s", path, "true"])
            return probe.returncode == 75 or holder.poll() is not None
        self.assertTrue(harness.wait_until(held, 5) and holder.poll() is None, f"{path} is not held")

    def allowed(self, what, command):
        self.assertEqual(self.child.run(command), 0, f"the child could not {what}: {command}")

    def start_window(self):
        """The window program in the child's data folder, as its autostart
        entry starts it; the child's copy of conf.dat holds the parent's limit."""
        program = os.path.join(self.system.bin, "daylimit")
        shutil.copy(TOOLS.program, program)  # the build tree may be out of the child's reach
        data = os.path.join(self.child.home, ".local", "share", "daylimit")
        self.allowed("make its data folder", f"mkdir -p {data} && cp {self.system.conf} {data}/conf.dat")
        window = self.child.start(f"cd {data} && exec {program}", DISPLAY=self.display.name)
        self.addCleanup(harness.stop_process, window)
        self.assertTrue(harness.wait_until(lambda: self.display.find_windows(name="^Form1$"), 15),
                        "the window did not appear")
        self.assertTrue(harness.wait_until(lambda: os.path.exists(os.path.join(data, "record.txt")), 5))
        return data

    def test_with_the_window_killed_and_its_files_changed_the_guard_alone_enforces_the_limit(self):
        total, counted_at = guard_total_now()
        limit = total + 25
        # The guard's clock when its total reaches the limit.
        at_limit = counted_at + limit - total
        self.system.write_conf(limit)
        guard = self.start_guard()
        self.assertTrue(harness.wait_until(lambda: os.path.exists(self.system.record), 5), guard.log())

        # The state folder is root's alone: no one else may even read it, so
        # no one else can lock what is in it. The status is every user's.
        info = os.stat(self.system.state)
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o700))
        status = os.path.join(self.system.public, "status")
        self.assertTrue(harness.wait_until(lambda: os.path.exists(status), 5), guard.log())
        self.assertEqual(stat.S_IMODE(os.stat(self.system.public).st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(status).st_mode), 0o644)

        # A file a user can read is a file a user can lock, and none of it
        # holds the guard up: the child locks conf.dat and the status
        # exclusively; the guard's own files are locked too, as a program
        # that opened them before their modes were mended could.
        for path in (self.system.conf, status):
            self.hold(self.child.start, path, exclusive=True)
        for name in ("record.txt", "record.txt.copy", "history.txt", "history.txt.copy"):
            self.hold(lambda command: subprocess.Popen(["sh", "-c", command], start_new_session=True),
                      os.path.join(self.system.state, name), exclusive=False)

        # What the child's own account allows: none of it reaches the guard.
        data = self.start_window()
        self.allowed("close the window", "pkill -TERM -x daylimit")
        self.assertTrue(harness.wait_until(lambda: not self.display.find_windows(name="^Form1$"), 5))
        self.allowed("zero the window's record", f"printf '1/1/00*0\\r\\n' > {data}/record.txt")
        self.allowed("raise the limit in the window's conf.dat", f"printf 'LIMIT2147483647' > {data}/conf.dat")
        self.allowed("turn the autostart entry off",
                     "mkdir -p ~/.config/autostart && "
                     "printf '[Desktop Entry]\\nType=Application\\nName=daylimit\\nHidden=true\\n' "
                     "> ~/.config/autostart/daylimit.desktop")

        # What it does not allow.
        before = self.system.read(self.system.conf)
        self.denied("write the guard's record", f"printf '1/1/00*0\\r\\n' > {self.system.record}")
        self.denied("delete the guard's record", f"rm -f {self.system.record}")
        self.denied("add a file to the guard's folder", f"touch {self.system.state}/record.txt.tmp")
        self.denied("change the parent's conf.dat", f"printf 'LIMIT2147483647' > {self.system.conf}")
        self.denied("replace the parent's conf.dat", f"mv -f {self.system.conf} {self.system.conf}.old")
        self.denied("stop the guard", f"kill -TERM {guard.process.pid}")
        self.denied("kill the guard", f"kill -KILL {guard.process.pid}")
        self.assertEqual(self.system.read(self.system.conf), before)
        self.assertTrue(os.path.exists(self.system.record))
        self.assertIsNone(guard.process.poll())

        # At the limit: the guard's own record of the total, then the request
        # with the warning and a minute's grace.
        seen = guard.wait_for_requests(1, timeout=at_limit - uptime() + 10)
        self.assertGreaterEqual(seen, at_limit - 1.5, "the request came before the limit")
        self.assertLessEqual(seen, at_limit + 2.5, "the request came more than 2 s after the limit")
        self.assertEqual(guard.requests(), [WARNED])
        saved = self.system.read(self.system.record).decode()
        day, _, total = saved.split("\r\n", 1)[0].partition("*")
        self.assertIn(day, {date_text(datetime.date.today()), date_text(datetime.date.today() - datetime.timedelta(1))})
        self.assertGreaterEqual(int(total), limit)

        # The stand-in shuts nothing down, so the computer runs on as if the
        # child had cancelled every request: 90 s after the first, the
        # forced power-off, which no user can cancel, and again every 30 s.
        forced = guard.wait_for_requests(2, timeout=100)
        self.assertGreaterEqual(forced - seen, 89)
        self.assertLessEqual(forced - seen, 92.5)
        self.assertLessEqual(forced, at_limit + 95)
        again = guard.wait_for_requests(3, timeout=40)
        self.assertGreaterEqual(again - forced, 29)
        self.assertLessEqual(again - forced, 32.5)
        self.assertEqual(guard.requests(), [WARNED, FORCED, FORCED])

        # Under the locks the minute's saves went on, and the stop saves.
        self.assertGreaterEqual(saved_total(self.system.read(self.system.record)), limit + 60)
        self.assertEqual(guard.stop(), 0)
        self.assertGreaterEqual(saved_total(self.system.read(self.system.record)), limit + 120)
        log = guard.log()
        self.assertEqual(log.count("shutdown requested"), 1, log)
        self.assertEqual(log.count("forced power-off requested"), 2, log)
        self.assertNotIn("I/O error 32", log)

        # A restart under the same locks (an upgrade, a crash) carries the day
        # and knows the limit that root wrote to conf.dat meanwhile; the
        # parent's status tells the truth.
        self.system.write_conf(2147483000)
        guard = self.start_guard()
        self.assertTrue(harness.wait_until(lambda: "daily limit: 2147483000 s" in guard.log(), 5), guard.log())
        started = int(guard.log().split("started: ", 1)[1].split(" s today", 1)[0])
        self.assertGreaterEqual(started, limit + 120)
        said = subprocess.run([TOOLS.guard, "status", "--state-dir", self.system.state, "--public-dir",
                               self.system.public], stdout=subprocess.PIPE, text=True, env={"LC_ALL": "C", "TZ": os.environ["TZ"]})
        self.assertEqual(said.returncode, 0, said.stdout)
        self.assertRegex(said.stdout, r"^today .* left\n$")
        self.assertEqual(guard.stop(), 0)
        self.assertNotIn("I/O error 32", guard.log())

    def test_a_restart_in_the_same_boot_counts_nothing_twice(self):
        self.system.write_conf(2147483647)
        guard = self.start_guard()
        self.assertTrue(harness.wait_until(lambda: "daily limit" in guard.log(), 5), guard.log())
        time.sleep(1.5)
        self.assertEqual(guard.stop(), 0)
        saved = saved_total(self.system.read(self.system.record))
        self.assertGreaterEqual(saved, guard_total_now()[0] - 3)

        # Started again at once, as an upgrade or a crash restarts it: the
        # saved total and the moments since the save, not the uptime again.
        for _ in range(3):
            guard = self.start_guard()
            self.assertTrue(harness.wait_until(lambda: "started: " in guard.log(), 5), guard.log())
            started = int(guard.log().split("started: ", 1)[1].split(" s today", 1)[0])
            self.assertGreaterEqual(started, saved)
            self.assertLessEqual(started, saved + 2, guard.log())
            self.assertIn("(the same boot as the last save)", guard.log())
            self.assertEqual(guard.stop(), 0)
            saved = saved_total(self.system.read(self.system.record))
            self.assertLessEqual(saved, started + 2)


class GuardRulesTest(GuardCase):
    """The parent's rules beside conf.dat, with the guard as its unit runs it."""

    def setUp(self):
        harness.refuse_unless_standin(TOOLS.guard, TOOLS.guard_standin)
        if os.geteuid() != 0:
            self.skipTest("the guard runs as root")
        super().setUp()

    def test_the_end_of_the_allowed_hours_ends_the_day(self):
        """A parent's rules dropped in place while the guard runs count within
        two seconds; the end of the allowed range brings the warned request,
        and the forced one 90 s after it."""
        now = datetime.datetime.now()
        end = (now + datetime.timedelta(seconds=150)).replace(second=0, microsecond=0)
        if end.date() != now.date():
            self.skipTest("too close to midnight for a range that ends today")
        self.system.write_conf(2147483000)
        guard = self.start_guard()
        self.assertTrue(harness.wait_until(lambda: "started: " in guard.log(), 5), guard.log())
        rules = os.path.join(self.system.conf_folder, "rules.txt")
        with open(rules, "w") as text:
            text.write(f"# school days and the rest alike\nhours all 00:00-{end:%H:%M}\n")
        written = time.time()
        # The first step that counts them, by the guard's own stamp.
        counted = harness.wait_until(lambda: [status for status in [guard.status()] if status.get("end") == "hours"],
                                     10)
        self.assertTrue(counted, guard.log())
        self.assertLessEqual(int(counted[0]["updated"]) - written, 2, counted)
        self.assertEqual(counted[0]["ends_at"], f"{end:%H:%M}")
        self.assertIn("rules in force", guard.log())
        self.assertNotIn("refused", guard.log())

        seen = guard.wait_for_requests(1, timeout=(end - datetime.datetime.now()).total_seconds() + 10)
        late = guard.request_utc(1) - end.timestamp()
        self.assertGreaterEqual(late, -1, guard.log())
        self.assertLessEqual(late, 2.5, guard.log())
        forced = guard.wait_for_requests(2, timeout=100)
        self.assertGreaterEqual(forced - seen, 89)
        self.assertLessEqual(forced - seen, 92.5)
        # The request names the end as its warnings did.
        at_end = "|".join(["-P", "+1", f"已经到 {end:%H:%M} 了，之后不能用电脑！请保存文件，一分钟后关机。{harness.ASK_FOR_MORE}"])
        self.assertEqual(guard.requests(), [at_end, FORCED])
        self.assertIn("warned: 1 min left before the allowed hours' end at", guard.log())
        self.assertEqual(guard.stop(), 0)


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--guard", "--guard-standin")
