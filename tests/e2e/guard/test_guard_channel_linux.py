"""The guard's channel for daylimit-web on Linux, end to end.

The guard runs as root as in the tamper test (test_guard_linux.py, whose
folders, child and guard this test shares), a test build whose shutdown
tool only writes down its requests. Root asks it over its socket, raw and
through ChannelLink (channel_probe); a child, a real user made for the run,
is kept out by the socket's mode and, with the mode opened, by the guard's
check of its uid.

Usage: test_guard_channel_linux.py --program G --standin GS --guard G --guard-standin GS --probe P
       [unittest args]
"""
import grp
import json
import os
import pwd
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_guard_linux as tamper  # noqa: E402

TOOLS = tamper.TOOLS

# What a child runs to ask the channel: prints what came back, or the error.
CHILD_ASKS = """
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError as error:
    print("connect:", error.strerror); sys.exit(0)
s.sendall(b'{"call":"grant","amount":"30m"}\\n')
s.settimeout(10)
try:
    print("answer:", repr(s.recv(65536)))
except OSError as error:
    print("recv:", error.strerror)
"""


class ChannelTest(tamper.GuardCase):
    @classmethod
    def setUpClass(cls):
        cls.child = tamper.Child()

    @classmethod
    def tearDownClass(cls):
        cls.child.remove()

    def setUp(self):
        super().setUp()
        # Two hours past what the guard counts at its start: far off.
        self.limit = tamper.guard_total_now()[0] + 7200
        self.system.write_conf(self.limit)
        self.rules = os.path.join(self.system.conf_folder, "rules.txt")
        self.guard = self.start_guard()
        self.channel = os.path.join(self.system.public, "web.sock")
        self.assertTrue(harness.wait_until(lambda: os.path.exists(self.channel) and self.guard.status(), 10),
                        self.guard.log())

    def ask_raw(self, payload, timeout=10, end=False):
        """Sends the bytes (and the end of the request, with end) and returns
        all that came back before the guard closed the connection."""
        with socket.socket(socket.AF_UNIX) as peer:
            peer.settimeout(timeout)
            peer.connect(self.channel)
            peer.sendall(payload)
            if end:
                peer.shutdown(socket.SHUT_WR)
            answer = b""
            while True:
                got = peer.recv(65536)
                if not got:
                    return answer
                answer += got

    def ask(self, **request):
        answer = self.ask_raw(json.dumps(request).encode() + b"\n")
        self.assertTrue(answer.endswith(b"\n"), answer)
        return json.loads(answer)

    def verb(self, *arguments):
        done = subprocess.run([TOOLS.guard, *arguments, "--conf", self.system.conf, "--state-dir", self.system.state,
                               "--public-dir", self.system.public], capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": os.environ["TZ"]})
        return done.stdout

    def probe(self, *arguments):
        done = subprocess.run([TOOLS.probe, self.channel, *arguments], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    def test_the_socket_is_roots_and_the_pages_group_or_roots_alone(self):
        mode = os.stat(self.channel)
        self.assertTrue(stat.S_ISSOCK(mode.st_mode))
        self.assertEqual(mode.st_uid, 0)
        try:
            group = grp.getgrnam("daylimit-web").gr_gid
        except KeyError:
            group = None  # no package here made the page's group
        if group is None:
            self.assertEqual(stat.S_IMODE(mode.st_mode), 0o600)
        else:
            self.assertEqual((mode.st_gid, stat.S_IMODE(mode.st_mode)), (group, 0o660))

    def test_the_limits_are_the_computers_in_the_words_of_status(self):
        # The verb's words of the same moment: a minute may turn between
        # the reads, so the answer's are the verb's just before or just after.
        before = self.verb("status").strip()
        answer = self.ask(call="limits")
        after = self.verb("status").strip()
        computer = answer["limits"][0]
        self.assertEqual(computer["account"], "")
        self.assertEqual(computer["status"]["limit"], self.limit)
        self.assertTrue(computer["words"].endswith(" left"), computer["words"])
        self.assertIn(computer["words"], (before, after))

        code, out, err = self.probe("limits")
        self.assertEqual(code, 0, err)
        self.assertTrue(out.startswith("|status|today "), out)

    def test_a_grant_is_in_the_guards_status_when_the_answer_comes(self):
        answer = self.ask(call="grant", account="", amount="30m")
        # Read at once, no poll: the answer waited for the guard to take it.
        self.assertEqual(self.guard.status().get("extra"), "1800", self.guard.log())
        self.assertEqual(answer, {"done": True, "words": "extra time today: +30 min, 30 min in all, until midnight"})
        self.assertIn("+ 30 min extra", self.verb("status"))

        code, out, err = self.probe("grant", "", "-15m")
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "done|extra time today: -15 min, 15 min in all, until midnight\n")
        self.assertEqual(self.guard.status().get("extra"), "900")

        # Grant's cap is the verb's.
        answer = self.ask(call="grant", account="", amount="24h")
        self.assertFalse(answer["done"])
        self.assertIn("more than 24 hours", answer["words"])
        self.assertEqual(self.guard.status().get("extra"), "900")

    def test_ending_today_leaves_nothing_and_the_end_begins(self):
        self.assertEqual(self.guard.requests(), [])
        answer = self.ask(call="end_today", account="")
        self.assertTrue(answer["done"], answer)
        status = self.guard.status()
        self.assertEqual(status.get("extra"), str(-24 * 3600))
        self.assertLessEqual(int(status["left"]), 0)
        # The warned request, as at the limit, to the stand-in.
        self.guard.wait_for_requests(1, timeout=10)
        self.assertEqual(self.guard.requests()[0], tamper.WARNED)

    def test_bad_rules_are_refused_whole_and_good_ones_taken(self):
        answer = self.ask(call="install_rules", text="limit all 1h\nlimit someday 2h\n")
        self.assertFalse(answer["done"])
        self.assertIn("line 2: ", answer["words"])
        self.assertFalse(os.path.exists(self.rules))

        answer = self.ask(call="install_rules", text="# the parent's\nlimit all 3h\n")
        self.assertTrue(answer["done"], answer)
        self.assertNotIn("not shown", answer["words"])
        with open(self.rules) as rules:
            self.assertEqual(rules.read(), "# the parent's\nlimit all 3h\n")
        self.assertIn("rules in force", self.guard.log())
        self.assertIn("3 h", self.ask(call="rules")["table"])

    def test_garbage_a_call_not_in_the_list_and_oversize_are_refused_and_change_nothing(self):
        for name, payload in (("not JSON", b"grant 30m\n"),
                              ("a call not in the list", b'{"call":"shutdown"}\n'),
                              ("no newline, then the end", b'{"call":"grant","amount":'),
                              ("over 256 KiB", b'{"call":"install_rules","text":"' + b"#" * (300 * 1024) + b'"}\n')):
            with self.subTest(name):
                answer = json.loads(self.ask_raw(payload, end=True))
                self.assertIn("error", answer)
        self.assertFalse(os.path.exists(os.path.join(self.system.state, "grant.txt")))
        self.assertFalse(os.path.exists(self.rules))
        # The channel still answers.
        self.assertIn("limits", self.ask(call="limits"))

    def test_a_slow_caller_is_closed_unanswered_after_five_seconds(self):
        with socket.socket(socket.AF_UNIX) as peer:
            peer.settimeout(20)
            peer.connect(self.channel)
            peer.sendall(b'{"call":')
            started = time.monotonic()
            # A blocking read that returns when the guard closes.
            self.assertEqual(peer.recv(100), b"")
            waited = time.monotonic() - started
        self.assertGreaterEqual(waited, 4.5)
        self.assertLess(waited, 7)

    def test_a_child_cannot_open_the_channel_nor_is_answered_when_the_mode_lets_him(self):
        ask = ["python3", "-c", CHILD_ASKS, self.channel]
        said = subprocess.run(["runuser", "-u", self.child.name, "--", *ask], capture_output=True, text=True).stdout
        self.assertEqual(said.strip(), "connect: Permission denied")
        # Past the mode, the guard's check of the peer's uid.
        os.chmod(self.channel, 0o666)
        said = subprocess.run(["runuser", "-u", self.child.name, "--", *ask], capture_output=True, text=True).stdout
        # Closed with his request unread: an end or a reset, never an answer.
        self.assertIn(said.strip(), ("answer: b''", "recv: Connection reset by peer"))
        self.assertFalse(os.path.exists(os.path.join(self.system.state, "grant.txt")))
        self.assertIn(f"refuses uid {self.child_uid()}", self.guard.log())

    def test_the_pages_account_is_answered(self):
        try:
            pwd.getpwnam("daylimit-web")
        except KeyError:
            self.skipTest("no daylimit-web account on this machine (the .deb makes it)")
        # The probe reads the socket's path: the folders on the way are open to all.
        done = subprocess.run(["runuser", "-u", "daylimit-web", "--", TOOLS.probe, self.channel, "limits"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr + self.guard.log())
        self.assertTrue(done.stdout.startswith("|status|today "), done.stdout)

    def child_uid(self):
        return pwd.getpwnam(self.child.name).pw_uid

    def test_the_socket_goes_with_the_guard_and_link_errors_follow(self):
        self.assertEqual(self.guard.stop(), 0)
        self.assertFalse(os.path.exists(self.channel))
        code, _, err = self.probe("limits")
        self.assertEqual(code, 3)
        self.assertIn("the guard's channel", err)


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--guard", "--guard-standin", "--probe")
