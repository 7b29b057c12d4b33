"""Asking for more time on Windows, under Wine: the recording build of
daylimit-guard.exe in the foreground, its web channel on a pipe of the
test's own (--channel), asked through channel_probe.exe as daylimit-web asks
it, and its asking pipe under the guard's own name (each test group has a
Wine server of its own, so its own pipes).

Wine cannot show a message box in another session: the recording build
writes each question as the message's line in session-messages.txt with
" ask=<question>" added, and answers it as session-answers.txt says, a line
"<session> yes|no" (none: unanswered until the box's seconds pass). The
sessions are sessions.txt's, as in test_guard.py.

Wine runs every program as the same Unix user, and its pipe server takes the
client's token for its own ("FSCTL_PIPE_IMPERSONATE: impersonating self"),
so the pipe's asker here is always that user: what shows is that the names a
request gives are never taken. The pipe's access list, and Windows'
refusal of a second first instance, are the tamper matrix's row.
"""
import getpass
import json
import os
import shutil
import signal
import subprocess
import unittest

import harness
from test_guard import GUARD, read_bytes, refuse_unless_recording
from wine_session import WINE, WineTestCase, windows_path

CHANNEL_PROBE = os.environ.get("DAYLIMIT_CHANNEL_PROBE", "")
ASK_PIPE = r"\\.\pipe\daylimit-guard-ask"
TITLE = "每日限时"
QUESTION = "再要 15 分钟吗？"


class GuardAskTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD) or not CHANNEL_PROBE or not os.path.exists(CHANNEL_PROBE):
            self.skipTest("the recording daylimit-guard.exe or channel_probe.exe not built or not set")
        refuse_unless_recording(GUARD)
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        self.state = os.path.join(self.parent.path, "guard")
        self.pipe = rf"\\.\pipe\daylimit-test-{os.getpid()}"
        self.parent.write("conf.dat", "LIMIT999999\r\n")  # never reached in a test

    def start_guard(self):
        errors = self.prefix.log_path("guard-ask-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", "--conf", windows_path(self.parent.file("conf.dat")),
                                      "--state-dir", windows_path(self.state), "--channel", self.pipe],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        self.assertTrue(harness.wait_until(lambda: self.status().get("limit") == "999999", 20), self.log())
        return guard

    def status(self, name="guard-status.txt"):
        lines = read_bytes(os.path.join(self.state, name)).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def sessions(self, *lines):
        self.parent.write("sessions.new", "".join(line + "\r\n" for line in lines))
        os.replace(self.parent.file("sessions.new"), self.parent.file("sessions.txt"))

    def messages(self):
        return read_bytes(self.parent.file("session-messages.txt")).decode("utf-8").splitlines()

    def raw(self, pipe, request):
        """One request line on the pipe, through channel_probe; its answer as JSON."""
        out = self.prefix.log_path("channel-probe-out.txt")
        err = self.prefix.log_path("channel-probe-err.txt")
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            code = subprocess.run([WINE, CHANNEL_PROBE, pipe, "raw", json.dumps(request, ensure_ascii=False)],
                                  env=self.prefix.env(), stdout=out_file, stderr=err_file, timeout=60).returncode
        self.assertEqual(code, 0, read_bytes(err).decode("utf-8", "replace") + self.log())
        return json.loads(read_bytes(out).decode("utf-8"))

    def requests(self):
        return self.raw(self.pipe, {"call": "requests"})["requests"]

    def test_the_warnings_yes_asks_for_the_account_of_the_session_that_answered(self):
        self.parent.write("rules.txt", "[account child]\r\nlimit all 15m3s\r\n")
        self.sessions("1 parent 1 0", "2 child 1 0")
        self.start_guard()
        # The child's fifteen minutes' warning, three seconds in, with the question.
        asked = harness.wait_until(lambda: [line for line in self.messages()
                                            if line.startswith(f"session=2 seconds=120 title={TITLE} text=")
                                            and line.endswith(f" ask={QUESTION}")], 20)
        self.assertTrue(asked, self.messages() + [self.log()])
        self.assertIn("15 分钟", asked[0])
        self.assertFalse([line for line in self.messages() if line.startswith("session=1 ")])
        # The box holds nothing: while nobody answers, the guard takes the
        # parent's grant of the computer's time as ever (the answer waits
        # until its status shows it).
        said = self.raw(self.pipe, {"call": "grant", "account": "", "amount": "10m", "chinese": True})
        self.assertTrue(said["done"], said)
        self.assertEqual(self.status().get("extra"), "600")
        self.assertEqual(self.requests(), [])
        self.assertNotIn("session=2 seconds=30 ", "\n".join(self.messages()))

        self.parent.write("session-answers.txt", "2 yes\r\n")
        answer = f"session=2 seconds=30 title={TITLE} text=已请求 15 分钟，等待家长回答"
        self.assertTrue(harness.wait_until(lambda: answer in self.messages(), 15), self.messages() + [self.log()])
        [request] = self.requests()
        self.assertEqual((request["asker"], request["limit"], request["seconds"], request["state"]),
                         ("child", "child", 900, "open"), request)

        # The parent's yes is a grant on the child's limit, taken before the answer.
        said = self.raw(self.pipe, {"call": "answer_request", "id": request["id"], "answer": "yes", "amount": "",
                                    "chinese": True})
        self.assertTrue(said["done"], said)
        self.assertEqual(self.status("guard-status-child.txt").get("extra"), "900")
        told = f"session=2 seconds=60 title={TITLE} text=已同意：多 15 分钟"
        self.assertTrue(harness.wait_until(lambda: told in self.messages(), 15), self.messages() + [self.log()])

    def test_the_computers_warning_asks_in_every_session_each_for_its_own_account(self):
        # The computer's fifteen minutes' warning a few seconds in: the guard
        # counts Wine's uptime for today with no record of its own.
        self.parent.write("conf.dat", f"LIMIT{self.prefix.uptime_ms() // 1000 + 15 * 60 + 5}\r\n")
        self.sessions("1 anna 1 0", "2 ben 1 0", "3 carl 0 0")
        self.parent.write("session-answers.txt", "1 yes\r\n2 no\r\n")
        errors = self.prefix.log_path("guard-ask-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", "--conf", windows_path(self.parent.file("conf.dat")),
                                      "--state-dir", windows_path(self.state), "--channel", self.pipe],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        answer = f"session=1 seconds=30 title={TITLE} text=已请求 15 分钟，等待家长回答"
        self.assertTrue(harness.wait_until(lambda: answer in self.messages(), 30), self.messages() + [self.log()])
        boxes = sorted(line.partition(" ")[0] for line in self.messages() if line.endswith(f" ask={QUESTION}"))
        self.assertEqual(boxes, ["session=1", "session=2"], self.messages())
        [request] = self.requests()
        self.assertEqual((request["asker"], request["limit"], request["seconds"]), ("anna", "", 900), request)
        self.assertFalse([line for line in self.messages() if "seconds=30 " in line and not line.startswith("session=1 ")])

    def test_an_ask_on_the_pipe_is_the_callers_and_nothing_else_is_answered_there(self):
        self.parent.write("rules.txt", "[account child]\r\nlimit all 1h\r\n")
        self.start_guard()
        said = self.raw(ASK_PIPE, {"call": "ask", "amount": "20m", "words": "<b>please</b>", "chinese": False,
                                   "asker": "child", "account": "child", "limit": "child"})
        self.assertEqual(said, {"done": True, "words": "asked for 20 min: waiting for the parent's answer"})
        [request] = self.requests()
        # Wine's one user, whom the rules do not limit: the computer's.
        self.assertEqual((request["asker"], request["limit"], request["seconds"], request["words"]),
                         (getpass.getuser(), "", 1200, "<b>please</b>"), request)

        # The parent's calls are the web channel's alone.
        for call in ({"call": "grant", "account": "", "amount": "30m"},
                     {"call": "grant", "account": "child", "amount": "30m"},
                     {"call": "requests"},
                     {"call": "answer_request", "id": request["id"], "answer": "yes", "amount": "2h", "chinese": False},
                     {"call": "limits"},
                     {"asker": "child"}):
            with self.subTest(call=call):
                self.assertIn("error", self.raw(ASK_PIPE, call))
        self.assertEqual(self.requests(), [request])
        self.assertEqual(self.status().get("extra"), "0")
        self.assertEqual(self.status("guard-status-child.txt").get("extra"), "0")

        # One open at a time, whoever the request names.
        said = self.raw(ASK_PIPE, {"call": "ask", "amount": "5m", "asker": "someone", "chinese": False})
        self.assertFalse(said["done"], said)
        self.assertEqual(len(self.requests()), 1)

    def verb(self, *arguments):
        """daylimit-guard VERB ... in English: its exit code, standard output and error."""
        out_path, err_path = self.prefix.log_path("verb-out.txt"), self.prefix.log_path("verb-err.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run([WINE, self.guard, *arguments, "--conf", windows_path(self.parent.file("conf.dat")),
                                   "--state-dir", windows_path(self.state)], env=self.prefix.env("en_US.UTF-8"),
                                  stdout=out, stderr=err, timeout=60).returncode
        return (code, read_bytes(out_path).decode("utf-8", "replace").replace("\r\n", "\n"),
                read_bytes(err_path).decode("utf-8", "replace").replace("\r\n", "\n"))

    def test_the_ask_verb_asks_as_its_caller_and_says_when_no_guard_answers(self):
        code, out, err = self.verb("ask", "20m")
        self.assertEqual(code, 3, out + err)
        self.assertIn("the guard does not answer", err)

        self.parent.write("rules.txt", "[account child]\r\nlimit all 1h\r\n")
        guard = self.start_guard()
        code, out, err = self.verb("ask", "20m", "<b>please</b>", "child")
        self.assertEqual((code, out), (0, "asked for 20 min: waiting for the parent's answer\n"), err)
        [request] = self.requests()
        self.assertEqual((request["asker"], request["limit"], request["seconds"], request["words"]),
                         (getpass.getuser(), "", 1200, "<b>please</b> child"), request)
        # One open at a time: refused in the guard's words.
        code, out, err = self.verb("ask")
        self.assertEqual((code, out), (1, ""), err)
        self.assertTrue(err.strip(), err)
        self.assertEqual(len(self.requests()), 1)

        guard.send_signal(signal.SIGINT)  # Ctrl+C: the pipe goes with the guard
        self.assertEqual(guard.wait(15), 0, self.log())
        self.assertEqual(self.verb("ask")[0], 3)


if __name__ == "__main__":
    unittest.main()
