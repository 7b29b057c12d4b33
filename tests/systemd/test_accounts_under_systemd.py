"""One account's limit under a real systemd and logind: Debian 12 booted in
a container, the release .deb installed, a parent and a child account, and
the parent's rules limiting the child alone ([account child], 90 s a day;
conf.dat's computer limit far off).

What is shown, in order, on the child's desktop session on seat0 (a PAM
login session opened as a display manager opens one): it counts, and the
parent's account is not counted at all; the lock and idle hints the child
sets on his own session do not stop his count; a session switched away from
does not count; at his limit his sessions end while the parent's stays and
the computer runs on; a new log-in of his is refused through the PAM account
stack with the reason; and with the guard stopped he logs in.

Usage: python3 tests/systemd/test_accounts_under_systemd.py -v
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
import harness  # noqa: E402  (on the path the line above sets)

PARENT = "parent"
LIMIT = 90
SISTER = "sister"  # a second limited account, who does not log in during the run
RULES = (f"# the parent's rules: the children's days alone\n[account {CHILD}]\nlimit all {LIMIT}s\n"
         f"[account {SISTER}]\nlimit all 2h\nweek 10h\n")
LOGIND = "org.freedesktop.login1"
SESSION_SCOPE = ["-p", "PAMName=login", "-E", "XDG_SEAT=seat0", "-E", "XDG_SESSION_TYPE=x11"]
REFUSED = "今天的时间已经用完，不能登录。明天再登录吧。"


class AccountLimitTest(Booted):
    name = "daylimit-accounts"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.box.run(["useradd", "--create-home", "--shell", "/bin/sh", PARENT])
            # His sister has an account: a name in the rules that matches none
            # is shown as such.
            cls.box.run(["useradd", "--create-home", "--shell", "/bin/sh", SISTER])
            # The child's day must not end during the run: the container's
            # zone puts its noon at the host's now (Etc/GMT-N is UTC+N).
            offset = (12 - time.gmtime().tm_hour + 12) % 24 - 12
            zone = f"Etc/GMT{-offset:+d}" if offset else "Etc/UTC"
            cls.box.run(["ln", "-sf", f"/usr/share/zoneinfo/{zone}", "/etc/localtime"])
            with open(cls.box.path("/etc/daylimit/rules.txt"), "w", encoding="utf-8") as rules:
                rules.write(RULES)
            cls.install()
            cls.seen = {}
        except BaseException:
            cls.tearDownClass()
            raise

    # The desktops: a logind session on seat0 each, kept open by a unit.
    def open_desktop(self, user):
        self.box.run(["systemd-run", "--no-block", "-q", f"--unit={user}-desktop", "-p", f"User={user}",
                      *SESSION_SCOPE, "sleep", "infinity"])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ids = self.sessions(user)
            if ids:
                return ids[0]
            time.sleep(0.2)
        self.fail(f"no session of {user}:\n{self.box.run(['loginctl', 'list-sessions'])}\n{self.evidence()}")

    def sessions(self, user):
        """logind's sessions of the user: SESSION UID USER SEAT TTY."""
        listed = self.box.run(["loginctl", "list-sessions", "--no-legend"])
        return [fields[0] for fields in (line.split() for line in listed.splitlines())
                if len(fields) >= 3 and fields[2] == user]

    def session(self, session_id, *props):
        said = self.box.run(["loginctl", "show-session", session_id, *[f"-p{prop}" for prop in props]])
        return dict(line.split("=", 1) for line in said.splitlines() if "=" in line)

    def session_path(self, session_id):
        said = self.box.run(["busctl", "call", LOGIND, "/org/freedesktop/login1", LOGIND + ".Manager",
                             "GetSession", "s", session_id])
        return said.split('"')[1]

    def activate(self, session_id):
        """logind's ActivateSession, as a display manager's switch asks it;
        (exit code, what logind answered)."""
        return self.box.status(["busctl", "call", LOGIND, "/org/freedesktop/login1", LOGIND + ".Manager",
                                "ActivateSession", "s", session_id])

    # What the guard publishes.
    def status(self, account):
        """The account's published status as a dict; None when there is none."""
        code, said = self.box.status(["cat", f"/run/daylimit/status-{account}"])
        if code != 0:
            return None
        return dict(line.split("=", 1) for line in said.replace("\r", "").splitlines() if "=" in line)

    def written_at(self, account):
        """When the guard last wrote the account's status, by the file's own
        time (the container's clock is the host's); None while there is none."""
        code, said = self.box.status(["stat", "-c", "%.9Y", f"/run/daylimit/status-{account}"])
        return float(said) if code == 0 else None

    def total_now(self, account=CHILD):
        """The account's total at a step taken now: the parent saving his
        rules again wakes the guard, which steps and publishes. The first
        status written after the save is that step's."""
        saved = time.time()
        with open(self.box.path("/etc/daylimit/rules.txt"), "w", encoding="utf-8") as rules:
            rules.write(RULES)
        stepped = harness.wait_until(lambda: (self.written_at(account) or 0) > saved, 10, step=0.1)
        self.assertTrue(stepped, f"no status of {account} written after the rules\n{self.evidence()}")
        status = self.status(account)
        self.assertIsNotNone(status, f"no status of {account}\n{self.evidence()}")
        self.assertEqual(status["running"], "yes", self.evidence())
        return int(status["total"])

    def child_processes(self):
        return self.box.run(["pgrep", "-a", "-u", CHILD], check=False).strip()

    def test_1_the_childs_desktop_counts_and_the_parent_is_not_counted(self):
        self.wait_for_line(rf"^account {CHILD}: started: ", 0, 15)
        self.seen["child"] = self.open_desktop(CHILD)
        self.assertEqual(self.session(self.seen["child"], "Seat", "Active"), {"Seat": "seat0", "Active": "yes"})
        first = self.total_now()
        time.sleep(8)
        grown = self.total_now() - first
        self.assertGreaterEqual(grown, 7, self.evidence())
        self.assertLessEqual(grown, 10, self.evidence())
        # The parent has no rules of his own: nothing of his is counted.
        self.assertIsNone(self.status(PARENT))
        self.assertNotIn(PARENT, self.box.run(["ls", "/var/lib/daylimit"]))

    def test_2_the_childs_own_lock_and_idle_hints_do_not_stop_his_count(self):
        path = self.session_path(self.seen["child"])
        for hint in ("SetLockedHint", "SetIdleHint"):
            code, said = self.box.status(["runuser", "-u", CHILD, "--", "busctl", "call", LOGIND, path,
                                          LOGIND + ".Session", hint, "b", "true"])
            self.assertEqual(code, 0, f"the child's {hint}: {said}")
        self.assertEqual(self.session(self.seen["child"], "LockedHint", "IdleHint"),
                         {"LockedHint": "yes", "IdleHint": "yes"})
        first = self.total_now()
        time.sleep(8)
        self.assertGreaterEqual(self.total_now() - first, 7, self.evidence())

    def test_3_a_session_switched_away_from_does_not_count(self):
        # Taken before the switch: logind's change must wake the guard, or
        # the time until its next step would count as the child's.
        first = self.total_now()
        self.seen["parent"] = self.open_desktop(PARENT)
        code, answer = self.activate(self.seen["parent"])
        child = self.session(self.seen["child"], "Active")["Active"]
        parent = self.session(self.seen["parent"], "Seat", "Active")
        container.log(f"measured: ActivateSession of the parent's session: {code} {answer.strip()!r}; "
                      f"child Active={child}, parent {parent}")
        if code != 0 or child != "no" or parent != {"Seat": "seat0", "Active": "yes"}:
            self.activate(self.seen["child"])
            self.skipTest(f"the container's seat0 did not switch: logind answered {code} {answer.strip()!r}, "
                          f"the child's session Active={child}, the parent's {parent}")
        try:
            time.sleep(8)
            self.assertLessEqual(self.total_now() - first, 3, self.evidence())
        finally:
            code, answer = self.activate(self.seen["child"])
            self.assertEqual(code, 0, answer)
        self.assertEqual(self.session(self.seen["child"], "Active")["Active"], "yes")

    def test_4_at_his_limit_his_sessions_end_and_the_parents_stays(self):
        since = time.time()
        left = LIMIT - self.total_now()
        self.assertGreater(left, 0, self.evidence())
        reached, _ = self.wait_for_line(rf"^account {CHILD}: .*reached at", since, left + 15)
        notice = self.box.run(["cat", f"/run/daylimit/notice-{CHILD}"])
        self.assertIn("kind=end", notice)
        self.assertTrue(self.child_processes(), "the child's session ended before the minute's grace")
        deadline = reached + 90
        while self.child_processes() and time.time() < deadline:
            time.sleep(1)
        gone = time.time() - reached
        self.assertEqual(self.child_processes(), "", f"the child's processes remain\n{self.evidence()}")
        container.log(f"measured: the child's processes gone {gone:.0f} s after his end")
        self.assertGreaterEqual(gone, 55, self.evidence())
        self.assertEqual(self.sessions(CHILD), [], self.box.run(["loginctl", "list-sessions"]))
        if "parent" in self.seen:
            # Still there; no longer in front once the switch went back.
            self.assertIn(self.seen["parent"], self.sessions(PARENT))
        self.assertEqual(self.box.run(["systemctl", "is-active", f"{PARENT}-desktop"], check=False).strip(), "active")
        self.assertTrue(self.box.running(), "the container went down")
        self.assertEqual(self.unit_state(), ("enabled", "active"), self.evidence())

    def test_5_a_new_log_in_of_his_is_refused_with_the_reason(self):
        status = self.status(CHILD)
        self.assertEqual(status["running"], "yes", status)
        self.assertLessEqual(int(status["left"]), 0, status)
        # A status every user may read is one every user may lock: another
        # standard account's process holds his exclusively (his own are
        # ended), and the check reads it all the same.
        held = f"/run/daylimit/status-{CHILD}"
        self.box.run(["systemd-run", "--no-block", "-q", "--unit", "status-lock", "-p", f"User={PARENT}",
                      "flock", "-x", held, "sleep", "300"])
        self.addCleanup(self.box.status, ["systemctl", "stop", "status-lock"])
        self.assertTrue(harness.wait_until(
            lambda: self.box.status(["flock", "-n", "-s", "-E", "75", held, "true"])[0] == 75, 10, step=0.2),
            f"{held} is not held\n{self.box.run(['systemctl', 'status', 'status-lock'], check=False)}")
        code, said = self.box.status(["su", "-l", CHILD, "-c", "echo logged in"])
        container.log(f"measured: su -l {CHILD} with his status locked: {code} {said.strip()!r}")
        self.assertNotEqual(code, 0, said)
        self.assertNotIn("logged in", said)
        self.assertIn(REFUSED, said)
        # The parent's table: the computer, the child ended, his sister with
        # her day untouched.
        table = self.box.run(["daylimit-guard", "status"])
        container.log("measured: daylimit-guard status, as root:\n" + table)
        rows = {line.split()[0]: line for line in table.splitlines()[1:] if line.strip()}
        self.assertIn("ended", rows.get(CHILD, ""), table)
        self.assertIn("running", rows.get(SISTER, ""), table)
        self.assertIn("running", rows.get("computer", ""), table)
        # A display manager's log-in goes through the same account stack.
        code, said = self.box.status(["systemd-run", "--wait", "-q", "-p", f"User={CHILD}", *SESSION_SCOPE, "true"])
        self.assertNotEqual(code, 0, said)
        self.assertEqual(self.sessions(CHILD), [])

    def test_6_with_the_guard_stopped_he_logs_in(self):
        self.box.run(["systemctl", "stop", UNIT])
        self.assertEqual(self.status(CHILD)["running"], "no")
        code, said = self.box.status(["su", "-l", CHILD, "-c", "echo logged in"])
        self.assertEqual((code, said.strip()), (0, "logged in"), said)
        self.box.run(["systemctl", "start", UNIT])


if __name__ == "__main__":
    unittest.main()
