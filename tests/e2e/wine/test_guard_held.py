"""The guard's end under Wine where Windows itself stands in the way: a
shutdown a user holds open, a session switched away at its account's end,
a scheduled task, sessions that cannot be read.

The tests' build of daylimit-guard.exe, with the files beside it that
test_guard.py describes; besides, administrators.txt names the accounts that
are administrators, one a line; while sessions-refusal.txt is there the list
of sessions fails with the system error code it holds, and console-user.txt
("<id> <account>") is the console's user as the guard finds it without that
list; processes.txt ("<pid> <account> <session>") holds the accounts'
processes, and process-ends.txt what the guard ended ("end <pid> <account>").
Every run is in the foreground, its standard error read as its log.
"""
import os
import shutil
import signal
import subprocess
import time
import unittest

import harness
from test_guard import ABORT, ASKS, FORCED, GUARD, LOG_OFF_WARNING, WARNED, read_bytes, refuse_unless_recording, ticks_of
from wine_session import WINE, WineTestCase, windows_path

# The system's answer while a shutdown is under way: one a user started with
# a document unsaved stays so until the console's user cancels it.
SHUTDOWN_IN_PROGRESS = "1115"
# The terminal services not running, as in Safe Mode.
RPC_SERVER_UNAVAILABLE = "1722"


class HeldEndTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD):
            self.skipTest("the recording daylimit-guard.exe not built or not set")
        refuse_unless_recording(GUARD)
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        self.state = os.path.join(self.parent.path, "guard")

    def start(self):
        errors = self.prefix.log_path("guard-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", "--conf",
                                      windows_path(self.parent.file("conf.dat")), "--state-dir",
                                      windows_path(self.state)],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        return guard

    def stop(self, guard):
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)

    def lines(self, name):
        return read_bytes(self.parent.file(name)).decode("utf-8").splitlines()

    def sessions(self, *lines):
        """The users' sessions as the guard will read them, all at once."""
        self.parent.write("sessions.new", "".join(line + "\r\n" for line in lines))
        os.replace(self.parent.file("sessions.new"), self.parent.file("sessions.txt"))

    def wait_for(self, check, timeout, what):
        self.assertTrue(harness.wait_until(check, timeout, step=0.1), f"{what}: {self.log()}")

    def child_status(self):
        lines = read_bytes(os.path.join(self.state, "guard-status-child.txt")).decode("utf-8", "replace")
        return dict(line.partition("=")[::2] for line in lines.splitlines() if "=" in line)

    def test_a_shutdown_a_user_holds_open_is_asked_again_within_seconds_then_the_standard_users_are_logged_off(self):
        self.parent.write("conf.dat", "LIMIT1\r\n")
        self.sessions("1 parent 1 0", "2 child 1 0")
        self.parent.write("administrators.txt", "parent\r\n")
        self.parent.write("power-off-refusal.txt", SHUTDOWN_IN_PROGRESS + "\r\n")
        guard = self.start()

        # 90 s after the warned request, the forced one held too: the
        # standard users' sessions are logged off, and it is asked again;
        # again 5 s later while it is still held.
        self.wait_for(lambda: len(self.lines("power-off-requests.txt")) >= 18 + 6, 130, "no second forced round")
        self.stop(guard)
        self.assertEqual(self.lines("session-logoffs.txt"), ["logoff 2 child"])
        self.assertEqual(read_bytes(self.parent.file("sessions.txt")), b"1 parent 1 0\n")

        # Asked every 5 s by the guard's clock, not every 30 s: 18 warned
        # requests in the 90 s before the forced one.
        requests = self.lines("power-off-requests.txt")
        warned = requests.index(ABORT)
        self.assertEqual(requests[:warned], [WARNED] * 18, requests)
        asked = [tick for tick, _ in ticks_of(self.parent.file("power-off-requests.txt"))]
        gaps = [later - earlier for earlier, later in zip(asked[:warned], asked[1:warned])]
        self.assertTrue(all(4.9 <= gap <= 6 for gap in gaps), gaps)
        self.assertGreaterEqual(asked[warned] - asked[0], 89.9)
        self.assertLessEqual(asked[warned] - asked[0], 92)
        # Each forced round: the abort, the request, the log-off and the
        # request again (guard_host_win32_test has the one that then goes
        # through).
        rounds = len(requests[warned:]) // 3
        self.assertGreaterEqual(rounds, 2, requests)
        self.assertEqual(requests[warned:warned + 3 * rounds], [ABORT, FORCED, FORCED] * rounds, requests)
        self.assertEqual(self.log().count("the request was refused: "), 1, self.log())
        self.assertIn("(error 1115)", self.log())
        self.assertIn("asked again in 5 s", self.log())
        self.assertIn("another shutdown holds the power-off: session 2 of child is logged off", self.log())

    def test_a_session_switched_away_at_its_accounts_end_is_told_when_active_again_and_ended_a_grace_later(self):
        self.parent.write("conf.dat", "LIMIT86400\r\n")
        self.parent.write("rules.txt", "[account child]\r\nlimit all 15s\r\n")
        self.sessions("1 parent 0 0", "2 child 1 0", "3 child 0 0")
        guard = self.start()

        end = f"seconds=60 title=每日限时 text={LOG_OFF_WARNING}{ASKS}"
        self.wait_for(lambda: f"session=2 {end}" in self.lines("session-messages.txt"), 40, "no end told")
        self.assertNotIn(f"session=3 {end}", self.lines("session-messages.txt"))
        self.assertIn("session 3 of child is away: told its end when it is active again", self.log())

        # Back at session 3 ten seconds into session 2's grace: told at once;
        # session 2 goes at its own grace's end, 3 stays until its own.
        time.sleep(10)
        self.sessions("1 parent 0 0", "2 child 0 0", "3 child 1 0")
        self.wait_for(lambda: f"session=3 {end}" in self.lines("session-messages.txt"), 10, "3 not told")
        self.assertEqual(self.lines("session-logoffs.txt"), [])
        self.wait_for(lambda: self.lines("session-logoffs.txt"), 70, "2 not logged off")
        self.assertEqual(self.lines("session-logoffs.txt"), ["logoff 2 child"], self.log())
        self.wait_for(lambda: len(self.lines("session-logoffs.txt")) == 2, 40, "3 not logged off")
        self.assertEqual(self.lines("session-logoffs.txt"), ["logoff 2 child", "logoff 3 child"])
        self.assertIn("session 3 of child is active again: told its end, logged off in 60 s", self.log())
        self.assertEqual(self.lines("power-off-requests.txt"), [])
        self.stop(guard)

    def test_a_scheduled_task_of_the_child_ends_at_his_end_and_again_while_any_remains(self):
        # processes.txt: "<pid> <account> <session>", the recording build's
        # processes; session 0 is the services', where a scheduled task runs.
        self.parent.write("conf.dat", "LIMIT86400\r\n")
        self.parent.write("rules.txt", "[account child]\r\nlimit all 0\r\n")
        self.sessions("1 parent 1 0")
        self.parent.write("processes.txt", "100 child 0\r\n101 parent 0\r\n102 parent 1\r\n")
        guard = self.start()
        self.wait_for(lambda: self.lines("process-ends.txt"), 80, "the task not ended")
        self.assertEqual(self.lines("process-ends.txt"), ["end 100 child"])
        self.assertEqual(read_bytes(self.parent.file("processes.txt")), b"101 parent 0\n102 parent 1\n")

        # Another one started meanwhile is ended at the next round.
        self.parent.write("processes.txt", "101 parent 0\r\n102 parent 1\r\n103 child 0\r\n")
        self.wait_for(lambda: len(self.lines("process-ends.txt")) == 2, 45, "the second task not ended")
        self.assertEqual(self.lines("process-ends.txt"), ["end 100 child", "end 103 child"])
        ended = [tick for tick, _ in ticks_of(self.parent.file("process-ends.txt"))]
        self.assertLessEqual(ended[1] - ended[0], 31)
        self.stop(guard)
        self.assertEqual(self.lines("session-logoffs.txt"), [])
        self.assertEqual(self.lines("power-off-requests.txt"), [])
        self.assertIn("account child: 1 of its programs outside its sessions ended", self.log())

    def test_sessions_that_cannot_be_read_count_the_account_of_the_consoles_user(self):
        self.parent.write("conf.dat", "LIMIT86400\r\n")
        self.parent.write("rules.txt", "[account child]\r\nlimit all 3600s\r\n")
        self.sessions("1 parent 1 0")
        self.parent.write("sessions-refusal.txt", RPC_SERVER_UNAVAILABLE + "\r\n")
        self.parent.write("console-user.txt", "1 Child\r\n")
        guard = self.start()
        # Each change of the table wakes the guard, which publishes the
        # child's total at that step.
        def counted():
            self.sessions("1 parent 1 0")
            return int(self.child_status().get("total") or 0) >= 3
        self.assertTrue(harness.wait_until(counted, 30, step=1), f"the child is not counted: {self.log()}")
        self.stop(guard)
        self.assertEqual(self.log().count("the users' sessions cannot be read: "), 1, self.log())
        self.assertIn("the console's user Child counts as in use while there", self.log())


if __name__ == "__main__":
    unittest.main()
