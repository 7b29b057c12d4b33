"""The parent answers a child's request for more time on Linux, end to end.

The guard runs as root as in the asking test (test_guard_asks_linux.py,
whose folders, child and guard this test shares). The child asks with
daylimit-guard ask; root lists the requests with daylimit-guard requests,
which reads requests.txt itself, and answers with requests answer, which
goes to the guard over its web channel so that only the guard writes the
file. A yes is the guard's grant; the child's own notice says so.

Usage: test_guard_requests_linux.py --program G --standin GS --guard G --guard-standin GS
       --notifier N --recorder R [unittest args]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_guard_asks_linux as asks  # noqa: E402

TOOLS = asks.TOOLS


class ParentAnswersTest(asks.AskCase):
    def setUp(self):
        super().setUp()
        self.guard = self.start_asking_guard(7200)

    def requests_verb(self, *arguments):
        """daylimit-guard requests as root, the parent."""
        done = subprocess.run([TOOLS.guard, "requests", *arguments, "--state-dir", self.system.state,
                               "--public-dir", self.system.public, "--conf", self.system.conf],
                              capture_output=True, text=True, timeout=30,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8",
                                   "TZ": os.environ["TZ"]})
        return done.returncode, done.stdout, done.stderr

    def childs_notice(self):
        path = os.path.join(self.system.public, "notice-" + self.child.name)
        if not os.path.exists(path):
            return {}
        lines = self.system.read(path).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def test_a_yes_is_the_guards_grant_and_the_child_is_told(self):
        self.assertEqual(self.requests_verb(), (0, "no requests today\n", ""))
        code, out, err = self.ask_verb("20m", "<script>alert(1)</script>")
        self.assertEqual(code, 0, out + err + self.guard.log())

        code, out, err = self.requests_verb()
        self.assertEqual(code, 0, err)
        self.assertRegex(out, rf"^request 1: {self.child.name} asks for 20 min \(\d\d:\d\d\): "
                              rf'"<script>alert\(1\)</script>" — daylimit-guard requests answer 1 yes\|no\n$')

        code, out, err = self.requests_verb("answer", "1", "yes")
        self.assertEqual((code, err), (0, ""), out + err + self.guard.log())
        self.assertEqual(out, "request 1: extra time today: +20 min, 20 min in all, until midnight\n")
        self.assertEqual(self.guard.status().get("extra"), "1200")
        self.assertEqual(self.requests()[0]["state"], "yes")
        self.assertEqual(self.requests()[0]["granted"], 1200)
        # The guard tells him in his own notice file, whom the rules do not limit.
        self.assertTrue(harness.wait_until(lambda: self.childs_notice().get("kind") == "yes", 10), self.guard.log())
        self.assertEqual(self.childs_notice().get("minutes"), "20")

        code, out, err = self.requests_verb("answer", "1", "no")
        self.assertEqual((code, out, err), (1, "", "request 1: already answered\n"))
        code, out, err = self.requests_verb()
        self.assertIn("yes: 20 min more", out)

    def test_with_the_guard_stopped_the_list_is_read_and_an_answer_is_not(self):
        code, out, err = self.ask_verb()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.guard.stop(), 0)
        code, out, err = self.requests_verb()
        self.assertEqual(code, 0, err)
        self.assertIn("daylimit-guard requests answer 1 yes|no", out)
        code, out, err = self.requests_verb("answer", "1", "yes")
        self.assertEqual(code, 3, out + err)
        self.assertIn("the guard is not running", err)
        self.assertEqual(self.requests()[0]["state"], "open")
        self.assertFalse(os.path.exists(os.path.join(self.system.state, "grant.txt")))

    def test_a_child_may_neither_list_nor_answer(self):
        code, out, err = self.ask_verb()
        self.assertEqual(code, 0, out + err)
        for arguments in ((), ("answer", "1", "yes", "2h")):
            with self.subTest(arguments=arguments):
                done = subprocess.run(["runuser", "-u", self.child.name, "--", "env", "-i",
                                       *self.child.environment(LC_ALL="C.UTF-8"), TOOLS.guard, "requests",
                                       *arguments, "--state-dir", self.system.state, "--public-dir",
                                       self.system.public, "--conf", self.system.conf],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 4, done.stdout + done.stderr)
        self.assertEqual(self.requests()[0]["state"], "open")
        self.assertEqual(self.guard.status().get("extra"), "0")


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--guard", "--guard-standin", "--notifier", "--recorder")
