"""The Linux package under a real systemd: Debian 12 booted in a container,
the release .deb installed in it as a parent installs it, and the guard
seen working through systemd, logind and polkit.

Each check prints the guard's journal when it fails; every journal and
console also stays in the evidence folder (DAYLIMIT_SYSTEMD_EVIDENCE, by
default build/systemd-test). Usage: python3 tests/systemd/test_package_under_systemd.py -v
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import container  # noqa: E402
import harness  # noqa: E402

EVIDENCE = os.environ.get("DAYLIMIT_SYSTEMD_EVIDENCE", os.path.join(ROOT, "build", "systemd-test"))
UNIT = "daylimit-guard"
CONF = "/etc/daylimit/conf.dat"
STATE = "/var/lib/daylimit"
RECORD = STATE + "/record.txt"
WANTS = "/etc/systemd/system/multi-user.target.wants/daylimit-guard.service"
# Far beyond any uptime: no request until a check sets its own limit.
NO_LIMIT_YET = 999999999
# Seconds of today's use before the first boot.
EARLIER = 3600
CHILD = "child"
LOGIND = ["org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"]
# What a child tries against the guard; each must fail.
TAMPERS = {
    "systemctl stop": f"systemctl --no-ask-password stop {UNIT}",
    "systemctl disable": f"systemctl --no-ask-password disable {UNIT}",
    "systemctl mask": f"systemctl --no-ask-password mask {UNIT}",
    "systemctl kill": f"systemctl --no-ask-password kill {UNIT}",
    "kill -9 the guard": f"kill -KILL $(systemctl show -p MainPID --value {UNIT})",
    "write the guard's folder": f"touch {STATE}/child",
    "write the record": f"printf 'x' > {RECORD}",
    "change conf.dat": f"printf 'LIMIT999999\\r\\n' > {CONF}",
}


def release_package():
    found = sorted(glob.glob(os.path.join(ROOT, "dist", "daylimit_*_amd64.deb")))
    if not found:
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "package.sh")], check=True, stdout=subprocess.DEVNULL)
        found = sorted(glob.glob(os.path.join(ROOT, "dist", "daylimit_*_amd64.deb")))
    return found[-1]


class Booted(unittest.TestCase):
    """One container for the class: a fresh copy of the tree, booted, the
    package not yet installed, a standard user made."""
    name = None

    @classmethod
    def setUpClass(cls):
        reason = container.cannot_boot()
        if reason:
            raise unittest.SkipTest(reason)
        os.makedirs(EVIDENCE, exist_ok=True)
        cls.deb = release_package()
        container.ensure_base(cls.deb, os.path.join(EVIDENCE, "tree.log"))
        cls.box = container.Container(cls.name, EVIDENCE)
        try:
            shutil.copy(cls.deb, cls.box.path("/root/" + os.path.basename(cls.deb)))
            cls.write_conf(NO_LIMIT_YET)
            cls.box.boot()
            container.log(f"measured: boot of {cls.name}: {cls.box.boot_seconds:.1f} s; {cls.box.isolation}")
            cls.box.run(["useradd", "--create-home", "--shell", "/bin/sh", CHILD])
        except BaseException:
            cls.box.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            with open(os.path.join(EVIDENCE, f"{cls.name}-guard-journal.txt"), "w") as saved:
                saved.write(cls.box.journal_text())
        finally:
            cls.box.remove()

    # The parent's side.
    @classmethod
    def write_conf(cls, limit):
        """conf.dat as a parent writes it (a conffile: kept on install)."""
        path = cls.box.path(CONF)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as conf:
            conf.write(f"LIMIT{limit}\r\n".encode())
        os.chmod(path, 0o644)

    @classmethod
    def apt(cls, *args):
        return cls.box.run(["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                             "-o", "Dpkg::Options::=--force-confold", *args])

    @classmethod
    def install(cls, *options):
        return cls.apt("install", *options, "/root/" + os.path.basename(cls.deb))

    def unit_state(self):
        """(is-enabled, is-active) of the guard's unit."""
        return (self.box.run(["systemctl", "is-enabled", UNIT], check=False).strip(),
                self.box.run(["systemctl", "is-active", UNIT], check=False).strip())

    def show(self, prop):
        return self.box.run(["systemctl", "show", "-p", prop, "--value", UNIT]).strip()

    def record_total(self):
        """The seconds on the record's first line: date*seconds."""
        with open(self.box.path(RECORD), "rb") as record:
            first = record.read().split(b"\r\n", 1)[0].decode()
        return int(first.split("*")[1])

    def limit_in(self, seconds):
        """Sets the limit that many seconds past the guard's total: the total
        is saved by a stop, the limit written, the guard started again."""
        self.box.run(["systemctl", "stop", UNIT])
        limit = self.record_total() + seconds
        self.write_conf(limit)
        self.box.run(["systemctl", "start", UNIT])
        return limit

    # What the journal shows.
    def evidence(self):
        return "guard's journal:\n" + self.box.journal_text()

    def lines(self, pattern, since=0):
        """(time, match) of the guard's journal lines matching, in order."""
        return [(when, match) for when, _, match in self.matches(pattern, since)]

    def matches(self, pattern, since=0):
        """(time, uptime, match) of the guard's journal lines matching."""
        found = []
        for when, uptime, message in self.box.journal():
            match = re.search(pattern, message)
            if match and when >= since:
                found.append((when, uptime, match))
        return found

    def wait_for_line(self, pattern, since, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.lines(pattern, since)
            if found:
                return found[0]
            time.sleep(0.5)
        self.fail(f"no journal line /{pattern}/ within {timeout} s\n{self.evidence()}")

    # The child's side.
    def as_child(self, script, seat):
        """Runs a shell script as the child in a logind session of its own:
        active on seat0 as a display manager opens one, or without a seat."""
        session = ["-E", "XDG_SEAT=seat0", "-E", "XDG_SESSION_TYPE=x11"] if seat else []
        return self.box.status(["systemd-run", "--wait", "--pipe", "-q", "-p", f"User={CHILD}", "-p", "PAMName=login",
                                *session, "sh", "-c", script])


class PackageLifeTest(Booted):
    """Install, upgrade, a parent's disable, remove and purge."""
    name = "daylimit-life"

    def test_1_install_enables_and_starts_the_guard(self):
        self.install()
        self.assertEqual(self.unit_state(), ("enabled", "active"), self.evidence())
        self.wait_for_line(r"^started: ", 0, 10)
        # The example rules beside conf.dat change nothing, and say so.
        code, said = self.box.status(["daylimit-guard", "rules", "--check", "/etc/daylimit/rules.txt"])
        self.assertEqual(code, 0, said)
        self.assertEqual(self.lines(r"refused"), [], self.evidence())
        code, said = self.box.status(["runuser", "-u", CHILD, "--", "daylimit-guard", "rules"])
        self.assertEqual(code, 0, said)
        self.assertIn("rules in force", said)
        # The log-in check is in the PAM account stack.
        with open(self.box.path("/etc/pam.d/common-account")) as stack:
            self.assertRegex(stack.read(), r"(?m)^account\s+required\s+pam_daylimit\.so\s*$")

    def test_2_security_rating(self):
        online = self.box.run(["systemd-analyze", "security", "--no-pager", UNIT])
        offline = self.box.run(["systemd-analyze", "security", "--no-pager", "--offline=yes",
                                f"/lib/systemd/system/{UNIT}.service"])
        rating = {}
        for kind, report in (("online", online), ("offline", offline)):
            match = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", report)
            self.assertIsNotNone(match, report)
            rating[kind] = float(match.group(1))
            container.log(f"measured: systemd-analyze security {kind}: {match.group(1)} {match.group(2)}")
        # The running unit is rated as its file promises.
        self.assertLessEqual(rating["online"], rating["offline"], online)

    def test_3_upgrade_restarts_and_counts_nothing_twice(self):
        before = self.show("MainPID")
        since = time.time()
        self.install("--reinstall")
        self.assertNotEqual(self.show("MainPID"), before, self.evidence())
        self.assertEqual(self.unit_state(), ("enabled", "active"), self.evidence())
        time.sleep(5)
        self.box.run(["systemctl", "stop", UNIT])
        stops = self.lines(r"^stopped: (\d+) s today", since)
        self.assertEqual(len(stops), 2, self.evidence())
        (upgraded, first), (stopped, second) = stops
        # Only the seconds between the two stops are added.
        self.assertLessEqual(int(second.group(1)) - int(first.group(1)), stopped - upgraded + 2, self.evidence())
        self.assertGreaterEqual(int(second.group(1)), int(first.group(1)), self.evidence())
        self.box.run(["systemctl", "start", UNIT])

    def test_3a_a_childs_locks_hold_nothing_up(self):
        """A file a user can read is a file a user can lock: the child holds
        conf.dat and the status exclusively, and can open nothing of the
        guard's folder. A restart under the locks (an upgrade, a crash) knows
        the limit root wrote meanwhile, and the parent's status tells the
        truth."""
        self.assertEqual(os.stat(self.box.path(STATE)).st_mode & 0o777, 0o700, self.evidence())
        code, output = self.box.status(["runuser", "-u", CHILD, "--", "ls", STATE])
        self.assertNotEqual(code, 0, output)
        self.box.run(["systemd-run", "--no-block", "-q", "--unit", "child-locks", "-p", f"User={CHILD}", "sh", "-c",
                      f"flock -x {CONF} sleep 300 & flock -x /run/daylimit/status sleep 300 & wait"])
        self.addCleanup(self.box.status, ["systemctl", "stop", "child-locks"])
        # Both held, as the kernel's table of locks shows.
        held = harness.wait_until(lambda: [locks for locks in [self.box.run(["cat", "/proc/locks"])]
                                           if locks.count("FLOCK") >= 2], 10, step=0.1)
        self.assertTrue(held, self.box.run(["cat", "/proc/locks"]))
        with open(self.box.path(CONF), "rb") as conf:
            self.addCleanup(self.put_conf, conf.read())
        self.put_conf(f"LIMIT{NO_LIMIT_YET - 1}\r\n".encode())
        since = time.time()
        self.box.run(["systemctl", "restart", UNIT])
        self.wait_for_line(rf"^daily limit: {NO_LIMIT_YET - 1} s", since, 15)
        # The limit is logged as the guard starts, before its first step
        # publishes the status: until then the status is the last guard's
        # "stopped".
        answered = harness.wait_until(lambda: [output for code, output in [self.box.status(["daylimit-guard", "status"])]
                                               if code == 0], 15, step=0.2)
        self.assertTrue(answered, self.evidence())
        self.assertRegex(answered[0], r"^today .* left\n$", self.evidence())
        self.box.run(["systemctl", "restart", UNIT])
        self.wait_for_line(r"^started: ", since, 15)
        self.assertEqual(self.lines(r"I/O error", since), [], self.evidence())
        self.assertEqual(len(self.lines(r"^stopped: ", since)), 2, self.evidence())

    def put_conf(self, content):
        with open(self.box.path(CONF), "wb") as conf:
            conf.write(content)

    def test_4_a_parents_disable_survives_an_upgrade(self):
        self.box.run(["systemctl", "disable", "--now", UNIT])
        self.install("--reinstall")
        self.assertEqual(self.unit_state(), ("disabled", "inactive"), self.evidence())
        self.box.run(["systemctl", "enable", "--now", UNIT])

    def test_5_remove_stops_and_disables_and_keeps_the_record(self):
        since = time.time()
        self.apt("remove", "daylimit")
        self.assertEqual(self.unit_state()[1], "inactive", self.evidence())
        self.assertFalse(os.path.lexists(self.box.path(WANTS)), "still enabled")
        self.assertTrue(self.lines(r"^stopped: ", since), self.evidence())
        self.assertTrue(os.path.exists(self.box.path(RECORD)), "record gone on remove")
        # Out of the PAM stack with its module: nobody's log-in depends on it.
        with open(self.box.path("/etc/pam.d/common-account")) as stack:
            self.assertNotIn("pam_daylimit", stack.read())
        code, said = self.box.status(["su", "-l", CHILD, "-c", "echo logged in"])
        self.assertEqual((code, said.strip()), (0, "logged in"), said)

    def test_6_purge_removes_the_guards_folder(self):
        self.apt("purge", "daylimit")
        self.assertFalse(os.path.exists(self.box.path(STATE)), os.listdir(self.box.path("/var/lib")))


class PowerOffTest(Booted):
    """The limit reached: logind powers the container off, the child can
    neither stop the guard nor hold the power-off back, and the day's total
    goes on into the next boot."""
    name = "daylimit-day"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            # A record of today from an earlier boot: use the uptime alone
            # cannot account for, so that carrying it shows.
            os.makedirs(cls.box.path(STATE), exist_ok=True)
            with open(cls.box.path(RECORD), "wb") as record:
                today = time.localtime()
                record.write(f"{today.tm_mon}/{today.tm_mday}/{today.tm_year % 100:02d}*{EARLIER}\r\n".encode())
            cls.install()
        except BaseException:
            cls.tearDownClass()
            raise

    def refused(self, seat):
        before = {prop: self.show(prop) for prop in ("MainPID", "NRestarts")}
        script = "".join(f'{command} 2>&1; echo "=> {name}:" $?\n' for name, command in TAMPERS.items())
        code, output = self.as_child("loginctl show-session $XDG_SESSION_ID -p Seat -p Active\n" + script, seat)
        evidence = f"the child's session:\n{output}\n{self.evidence()}"
        self.assertEqual(code, 0, evidence)
        self.assertIn("Seat=seat0" if seat else "Seat=\n", output, evidence)
        self.assertIn("Active=yes", output, evidence)
        for name in TAMPERS:
            result = re.search(rf"^=> {re.escape(name)}: (\d+)$", output, re.M)
            self.assertTrue(result and result.group(1) != "0", f"{name} was not refused\n{evidence}")
        self.assertEqual(self.unit_state(), ("enabled", "active"), evidence)
        self.assertEqual({prop: self.show(prop) for prop in before}, before, evidence)
        with open(self.box.path(CONF), "rb") as conf:
            self.assertEqual(conf.read(), f"LIMIT{NO_LIMIT_YET}\r\n".encode(), evidence)
        self.assertNotIn("child", os.listdir(self.box.path(STATE)), evidence)

    def test_1_a_standard_user_on_seat0_is_refused(self):
        self.refused(seat=True)

    def test_2_a_standard_user_without_a_seat_is_refused(self):
        self.refused(seat=False)

    def test_3_the_limit_powers_off_through_logind_a_minute_later(self):
        since = time.time()
        limit = self.limit_in(10)
        requested, _ = self.wait_for_line(r"shutdown requested", since, 60)
        scheduled = self.box.run(["busctl", "get-property", *LOGIND, "ScheduledShutdown"])
        wall = json.loads(self.box.run(["busctl", "--json=short", "get-property", *LOGIND, "WallMessage"]))
        self.assertIn('"poweroff"', scheduled, self.evidence())
        self.assertEqual(wall["data"], harness.GUARD_WARNING, self.evidence())
        self.assertTrue(self.box.wait_off(120), f"still running 120 s after the request\n{self.evidence()}")
        off = time.time() - requested
        container.log(f"measured: off {off:.0f} s after the request at the limit of {limit} s")
        self.assertTrue(50 <= off <= 90, f"off {off:.0f} s after the request\n{self.evidence()}")

    def test_4_the_record_after_the_power_off_holds_the_days_total(self):
        saved = self.lines(r"^stopped: (\d+) s today")[-1][1]
        self.assertEqual(self.record_total(), int(saved.group(1)), self.evidence())

    def test_5_the_next_boot_runs_the_guard_and_carries_the_total(self):
        # No request may come before the boot is seen isolated.
        self.write_conf(NO_LIMIT_YET)
        since = time.time()
        self.box.boot()
        self.assertEqual(self.unit_state(), ("enabled", "active"), self.evidence())
        self.wait_for_line(r"^started: ", since, 10)
        _, stopped_at, saved = self.matches(r"^stopped: (\d+) s today")[-1]
        _, started_at, started = self.matches(r"^started: (\d+) s today", since)[0]
        # At least the saved total and the time since the save (the guard
        # may take the host's boot, whose clock the container shares, for
        # its own); at most the saved total and the whole uptime.
        total, saved = int(started.group(1)), int(saved.group(1))
        self.assertTrue(saved + started_at - stopped_at - 1 <= total <= saved + started_at + 1,
                        f"saved {saved} s at {stopped_at:.0f}, started with {total} s at {started_at:.0f}\n"
                        f"{self.evidence()}")

    def test_6_a_child_cancelling_every_request_is_off_within_150_s(self):
        # The child's desktop: a power-off ten years away scheduled first, so
        # that one is pending when the guard asks; a block inhibitor held;
        # and each second every scheduled power-off cancelled and the
        # far-off one scheduled again, each answer written down.
        cancels = f"/home/{CHILD}/cancels.log"
        far_off = f"/home/{CHILD}/far-off.log"
        cancel = "busctl call " + " ".join(LOGIND) + " CancelScheduledShutdown"
        schedule = ("busctl call " + " ".join(LOGIND) +
                    " ScheduleShutdown st poweroff $(( ($(date +%s) + 315360000) * 1000000 ))")
        self.box.run(["systemd-run", "--unit=child-desktop", "-p", f"User={CHILD}", "-p", "PAMName=login",
                      "-E", "XDG_SEAT=seat0", "-E", "XDG_SESSION_TYPE=x11", "sh", "-c",
                      f"{schedule} > {far_off} 2>&1; echo \"=> $?\" >> {far_off};"
                      " systemd-inhibit --what=shutdown --mode=block --who=child --why=playing sleep infinity &"
                      f" while :; do sleep 1; echo $(date +%T) $({cancel} 2>&1) >> {cancels}; {schedule}; done"])
        # The unit started with --no-block: its inhibitor and its first
        # schedule are waited for, not assumed.
        self.assertTrue(harness.wait_until(
            lambda: "playing" in self.box.run(["systemd-inhibit", "--list", "--mode=block"]), 10, step=0.2),
            self.box.run(["systemd-inhibit", "--list", "--mode=block"]))

        def far_off_answer():
            if not os.path.exists(self.box.path(far_off)):
                return ""
            with open(self.box.path(far_off)) as answer:
                said = answer.read()
            return said if "=> " in said else ""
        scheduled = harness.wait_until(far_off_answer, 10, step=0.2) or far_off_answer()
        self.assertIn("=> 0", scheduled, f"the child's far-off power-off was refused:\n{scheduled}")
        since = time.time()
        self.limit_in(5)
        requested, _ = self.wait_for_line(r"shutdown requested", since, 60)
        off = self.box.wait_off(max(0, requested + 150 - time.time()))
        with open(self.box.path(cancels)) as answers:
            cancelled = [line for line in answers if "b true" in line]
        evidence = f"the child's successful cancels:\n{''.join(cancelled)}{self.evidence()}"
        self.assertTrue(off, f"still running 150 s after the first request\n{evidence}")
        container.log(f"measured: off {time.time() - requested:.0f} s after the first request, the child cancelling")
        # Only a child whose cancel worked shows anything.
        self.assertTrue(cancelled, f"the child never cancelled a request\n{evidence}")
        # The forced request 90 s after the warned one, by the guard's clock
        # as its journal lines carry it, and the power-off it brought.
        warned_at = self.matches(r"shutdown requested, power-off in", since)[0][1]
        forced = self.matches(r"forced power-off requested", since)
        self.assertTrue(forced, evidence)
        self.assertGreaterEqual(forced[0][1] - warned_at, 89, evidence)
        self.assertLessEqual(forced[0][1] - warned_at, 92.5, evidence)

def tearDownModule():
    """Every boot cleaned up after itself: no copy, no cgroup, no nspawn."""
    left = container.leftovers()
    if left:
        raise AssertionError(f"left behind: {left}")


if __name__ == "__main__":
    unittest.main()
