"""Nothing of a child's outlives his end, under a real systemd and logind:
Debian 12 booted in a container with atd and cron, the release .deb
installed, the parent's rules limiting the child alone ([account child]),
the parent at his desktop on seat0 throughout.

What is shown, in order: a loop the child starts with setsid in a session
he then leaves (logind keeps that session as closing) counts as his use; a
job he gave atd before his end, his lingering user manager and everything
else of his uid are gone after his end (pgrep -u), while the parent's
session stays and nothing powers off; the parent's install of the rules
file during the end's grace does not start the grace again; and past his
end a log-in through su is refused whatever zone the caller gives it (TZ),
and cron starts no job of his.

Usage: python3 tests/systemd/test_leftovers_under_systemd.py -v
(see README.md beside it; the evidence stays in DAYLIMIT_SYSTEMD_EVIDENCE).
"""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import container  # noqa: E402
from test_package_under_systemd import CHILD, UNIT, Booted, tearDownModule  # noqa: E402,F401

PARENT = "parent"
LIMIT = 45
RULES = f"# the parent's rules: the child's day alone\n[account {CHILD}]\nlimit all {LIMIT}s\n"
RULES_AGAIN = RULES + "# saved again, the same rules\n"
SEAT0 = ["-p", "PAMName=login", "-E", "XDG_SEAT=seat0", "-E", "XDG_SESSION_TYPE=x11"]
REFUSED = "今天的时间已经用完，不能登录。明天再登录吧。"
LOOP = "while :; do sleep 1; done"
AT_JOB = "sleep 100001"
CRON_JOB = "sleep 100002"
LOGIND = ["org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"]


class LeftoversTest(Booted):
    name = "daylimit-leftovers"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.box.run(["useradd", "--create-home", "--shell", "/bin/sh", PARENT])
            # The child's day must not end during the run: the container's
            # zone puts its noon at the host's now (Etc/GMT-N is UTC+N).
            offset = (12 - time.gmtime().tm_hour + 12) % 24 - 12
            zone = f"Etc/GMT{-offset:+d}" if offset else "Etc/UTC"
            cls.box.run(["ln", "-sf", f"/usr/share/zoneinfo/{zone}", "/etc/localtime"])
            with open(cls.box.path("/etc/daylimit/rules.txt"), "w", encoding="utf-8") as rules:
                rules.write(RULES)
            with open(cls.box.path("/root/rules-again.txt"), "w", encoding="utf-8") as rules:
                rules.write(RULES_AGAIN)
            cls.install()
            cls.uid = cls.box.run(["id", "-u", CHILD]).strip()
            cls.seen = {}
        except BaseException:
            cls.tearDownClass()
            raise

    # logind's view.
    def sessions(self, user):
        listed = self.box.run(["loginctl", "list-sessions", "--no-legend"])
        return [fields[0] for fields in (line.split() for line in listed.splitlines())
                if len(fields) >= 3 and fields[2] == user]

    def session_state(self, session_id):
        return self.box.run(["loginctl", "show-session", session_id, "-pState", "--value"], check=False).strip()

    def poll(self, condition, timeout, what):
        """condition() once it is true, polled every 0.2 s; fails after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            found = condition()
            if found:
                return found
            if time.monotonic() > deadline:
                self.fail(f"{what}, not within {timeout} s\n{self.evidence()}")
            time.sleep(0.2)

    # What the guard publishes.
    def status(self):
        code, said = self.box.status(["cat", f"/run/daylimit/status-{CHILD}"])
        if code != 0:
            return None
        return dict(line.split("=", 1) for line in said.replace("\r", "").splitlines() if "=" in line)

    def total_now(self):
        """The child's total at a step the test wakes: the parent's rules
        written again (the same bytes) make the guard step and publish."""
        with open(self.box.path("/etc/daylimit/rules.txt"), "w", encoding="utf-8") as rules:
            rules.write(RULES)
        written = int(time.time())
        status = self.poll(lambda: [s for s in [self.status()] if s and int(s["updated"]) >= written], 10,
                           "no status of the child's from a step after the write")[0]
        self.assertEqual(status["running"], "yes", self.evidence())
        return int(status["total"])

    def child_processes(self):
        return self.box.run(["pgrep", "-a", "-u", CHILD], check=False).strip()

    def scheduled_shutdown(self):
        """logind's ScheduledShutdown: '(st) "KIND" USEC', KIND empty for none."""
        return self.box.run(["busctl", "get-property", *LOGIND, "ScheduledShutdown"]).strip()

    def box_journal(self):
        return self.box.run(["journalctl", "-b", "--no-pager", "-n", "150"], check=False)

    def test_1_a_loop_left_running_after_his_log_out_counts(self):
        self.wait_for_line(rf"^account {CHILD}: started: ", 0, 15)
        # The parent at his desktop, all through.
        self.box.run(["systemd-run", "--no-block", "-q", f"--unit={PARENT}-desktop", "-p", f"User={PARENT}",
                      *SEAT0, "sleep", "infinity"])
        self.seen["parent"] = self.poll(lambda: self.sessions(PARENT), 10, "no session of the parent's")[0]
        # A lingering user manager of his, which runs with no session at all.
        self.box.run(["loginctl", "enable-linger", CHILD])
        self.poll(lambda: self.box.run(["systemctl", "is-active", f"user@{self.uid}.service"],
                                       check=False).strip() == "active", 15, "no lingering user manager")
        # His log-in over a pty: a loop started with setsid, a job for atd,
        # and the log-out. The session stays, closing, with the loop in it.
        code, said = self.as_child(f"setsid sh -c '{LOOP}' </dev/null >/dev/null 2>&1 &"
                                   f" echo '{AT_JOB}' | at now 2>&1", seat=False)
        self.assertEqual(code, 0, said)
        closing = self.poll(lambda: [s for s in self.sessions(CHILD) if self.session_state(s) == "closing"], 10,
                            f"no closing session of his: {self.box.run(['loginctl', 'list-sessions'])}")
        container.log(f"measured: the child's session {closing[0]} is closing with his loop in it: "
                      f"{self.box.run(['loginctl', 'session-status', closing[0]], check=False)}")
        self.poll(lambda: AT_JOB in self.child_processes(), 30, "atd did not run his job")
        in_atd = self.box.run(["systemctl", "show", "-p", "ControlGroup", "--value", "atd"]).strip()
        cgroups = self.box.run(["sh", "-c", f"for p in $(pgrep -u {CHILD} -f '{AT_JOB}'); do cat /proc/$p/cgroup;"
                                            " done"])
        self.assertIn(in_atd, cgroups, "the job is not atd's")
        container.log(f"measured: the child's processes before his end:\n{self.child_processes()}")
        first = self.total_now()
        time.sleep(8)
        grown = self.total_now() - first
        container.log(f"measured: the closing session's count over 8 s: {grown} s")
        self.assertGreaterEqual(grown, 7, self.evidence())
        self.assertLessEqual(grown, 10, self.evidence())

    def test_2_at_his_end_nothing_of_his_is_left_and_a_rules_install_does_not_start_the_grace_again(self):
        since = time.time()
        left = LIMIT - self.total_now()
        self.assertGreater(left, 0, self.evidence())
        reached, _ = self.wait_for_line(rf"^account {CHILD}: .*reached at .*: its sessions end in", since, left + 15)
        # The parent installs his rules as the README says, during the grace.
        self.poll(lambda: time.time() >= reached + 20, 30, "the clock stood still")
        self.box.run(["install", "-m", "0644", "/root/rules-again.txt", "/etc/daylimit/rules.txt"])
        ended, _ = self.wait_for_line(rf"^account {CHILD}: its \d+ session\(s\) ended", reached, 90)
        container.log(f"measured: the child's end {ended - reached:.1f} s after his warning, "
                      "with the rules installed 20 s into it")
        self.assertLessEqual(ended - reached, 65, f"the grace started again\n{self.evidence()}")
        self.assertGreaterEqual(ended - reached, 55, self.evidence())
        self.assertEqual(self.lines(rf"^account {CHILD}: .*reached at", reached + 1), [],
                         f"his end began again\n{self.evidence()}")
        # Nothing of his uid anywhere: the closing session's loop, atd's job,
        # the lingering user manager.
        gone = self.poll(lambda: self.child_processes() == "" and time.time(), 10,
                         f"his processes remain: {self.child_processes()}")
        container.log(f"measured: the child's processes gone {gone - ended:.1f} s after his end")
        self.assertEqual(self.sessions(CHILD), [], self.box.run(["loginctl", "list-sessions"]))
        # Stopped by logind, or killed before it stopped: either way not running.
        self.assertIn(self.box.run(["systemctl", "is-active", f"user@{self.uid}.service"], check=False).strip(),
                      ("inactive", "failed"))
        # The parent's desktop stays, and nothing powers off.
        logind = self.box.run(["loginctl", "list-sessions"], check=False)
        self.assertIn(self.seen["parent"], self.sessions(PARENT), f"{logind}\n{self.box_journal()}")
        self.assertEqual(self.box.run(["systemctl", "is-active", f"{PARENT}-desktop"], check=False).strip(), "active")
        kind, _ = self.scheduled_shutdown().split(" ", 2)[1:]
        self.assertEqual(kind, '""', "a shutdown is scheduled")
        self.assertTrue(self.box.running(), "the container went down")
        self.assertEqual(self.lines(r"shutdown"), [], self.evidence())
        # Ended for good: the guard's next looks find nothing of his again.
        self.assertEqual(self.lines(rf"^account {CHILD}: a session came", ended), [], self.evidence())

    def test_3_past_his_end_a_callers_zone_does_not_let_him_in(self):
        status = self.status()
        self.assertLessEqual(int(status["left"]), 0, status)
        # A zone whose date is not the guard's, a day behind or ahead of it.
        today = self.box.run(["date", "+%F"]).strip()
        zones = [zone for zone in ("Etc/GMT+12", "Etc/GMT-14")
                 if self.box.run(["env", f"TZ={zone}", "date", "+%F"]).strip() != today]
        self.assertTrue(zones, "no zone has another date than the container's")
        for zone in zones:
            code, said = self.box.status(["env", f"TZ={zone}", "su", "-l", CHILD, "-c", "echo logged in"])
            container.log(f"measured: TZ={zone} su -l {CHILD}: {code} {said.strip()!r}")
            self.assertNotEqual(code, 0, said)
            self.assertNotIn("logged in", said)
            self.assertIn(REFUSED, said)
        self.assertEqual(self.child_processes(), "")

    def test_4_past_his_end_cron_starts_no_job_of_his(self):
        # A job due every minute, given while he is past his end (as one he
        # gave earlier would be): cron's PAM stack holds the account check.
        since = time.time()
        self.box.run(["crontab", "-u", CHILD, "-"], input=f"* * * * * {CRON_JOB}\n")
        # cron's word at the minute: the job run (CMD) or refused.
        tried = self.poll(lambda: [line for when, _, line in self.box.journal("cron") if when >= since and
                                   ("Permission denied" in line or CRON_JOB in line)], 75,
                          "cron did not come to his job")
        container.log(f"measured: cron at his job past his end: {tried!r}")
        self.assertIn("Permission denied", tried[0])
        self.assertNotIn(CRON_JOB, self.child_processes())
        self.assertEqual(self.child_processes(), "")


if __name__ == "__main__":
    unittest.main()
