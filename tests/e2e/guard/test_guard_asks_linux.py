"""A child asks for more time on Linux, end to end: the asking channel.

The guard runs as root as in the tamper test (test_guard_linux.py, whose
folders, child and guard this test shares), a test build whose shutdown
tool only writes down its requests. The child, a real user made for the
run, asks with daylimit-guard ask, over the raw socket with a request that
names someone else, and with the action of daylimit-notify's warning,
clicked by a stand-in notification service on his session bus
(notification_recorder.py --click). The guard's requests.txt, which only
root may read, says whom each request was taken for.

Usage: test_guard_asks_linux.py --program G --standin GS --guard G --guard-standin GS
       --notifier N --recorder R [unittest args]
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_guard_linux as tamper  # noqa: E402
import test_guard_speaks_linux as speaks  # noqa: E402

TOOLS = tamper.TOOLS

# What a user runs to send one line on a socket: prints the answer line, or
# what happened instead.
SEND_LINE = """
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError as error:
    print("connect:", error.strerror); sys.exit(0)
s.sendall(sys.argv[2].encode() + b"\\n")
s.settimeout(10)
answer = b""
try:
    while not answer.endswith(b"\\n"):
        got = s.recv(65536)
        if not got:
            break
        answer += got
except OSError as error:
    print("recv:", error.strerror); sys.exit(0)
print(answer.decode().strip())
"""


# What a child runs to hold the asking socket with silent connections: says
# "held" once they are all open, then the monotonic time at which the guard
# closed the first of them.
HOLD_SILENT = """
import socket, sys, time
held = []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    s.settimeout(30)
    held.append(s)
print("held", flush=True)
held[0].recv(1)
print("closed", time.clock_gettime(time.CLOCK_MONOTONIC), flush=True)
"""


# What a child runs to fill the asking socket's queue: connects without
# waiting until the queue has no room, says how many it holds, and keeps
# them until it is ended.
FILL_QUEUE = """
import socket, sys, time
held = []
while len(held) < 100:
    s = socket.socket(socket.AF_UNIX)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
    except BlockingIOError:
        break
    held.append(s)
print("held", len(held), flush=True)
time.sleep(600)
"""


class AskCase(tamper.GuardCase):
    @classmethod
    def setUpClass(cls):
        harness.refuse_unless_standin(TOOLS.guard, TOOLS.guard_standin)
        if os.geteuid() != 0:
            raise unittest.SkipTest("the guard runs as root and the test makes a user")
        cls.child = tamper.Child()
        cls.addClassCleanup(cls.child.remove)

    def start_asking_guard(self, seconds_left):
        self.system.write_conf(tamper.guard_total_now()[0] + seconds_left)
        guard = self.start_guard()
        self.asking = os.path.join(self.system.public, "ask.sock")
        self.assertTrue(harness.wait_until(lambda: os.path.exists(self.asking) and guard.status(), 10), guard.log())
        return guard

    def requests(self):
        """The guard's requests.txt, a JSON object a line."""
        path = os.path.join(self.system.state, "requests.txt")
        if not os.path.exists(path):
            return []
        return [json.loads(line) for line in self.system.read(path).decode("utf-8").splitlines() if line.strip()]

    def send(self, line, user=None, socket_path=None):
        """One line on the asking socket (or another), as root or as that
        user; the answer line (parsed when it is JSON) or what happened
        instead."""
        command = ["python3", "-c", SEND_LINE, socket_path or self.asking, line]
        if user:
            command = ["runuser", "-u", user, "--", *command]
        said = subprocess.run(command, capture_output=True, text=True, timeout=30).stdout.strip()
        try:
            return json.loads(said)
        except ValueError:
            return said

    def ask_verb(self, *arguments, as_child=True, language="C.UTF-8"):
        command = [TOOLS.guard, "ask", *arguments, "--state-dir", self.system.state, "--public-dir",
                   self.system.public, "--conf", self.system.conf]
        if as_child:
            command = ["runuser", "-u", self.child.name, "--", "env", "-i",
                       *self.child.environment(LC_ALL=language), *command]
        done = subprocess.run(command, capture_output=True, text=True, timeout=30,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": language,
                                   "TZ": os.environ["TZ"]})
        return done.returncode, done.stdout, done.stderr


class AskingChannelTest(AskCase):
    def setUp(self):
        super().setUp()
        self.guard = self.start_asking_guard(7200)

    def test_the_asking_socket_is_roots_and_open_to_every_user(self):
        mode = os.lstat(self.asking)
        self.assertTrue(stat.S_ISSOCK(mode.st_mode))
        self.assertEqual((mode.st_uid, mode.st_gid, stat.S_IMODE(mode.st_mode)), (0, 0, 0o666))
        # The page's channel beside it stays shut to him.
        web = os.path.join(self.system.public, "web.sock")
        self.assertEqual(self.send('{"call":"limits"}', user=self.child.name, socket_path=web),
                         "connect: Permission denied")

    def test_a_request_is_the_peers_whatever_account_it_names(self):
        named = {"call": "ask", "amount": "20m", "words": "for the homework", "chinese": False,
                 "account": "root", "asker": "root", "limit": "root"}
        answer = self.send(json.dumps(named), user=self.child.name)
        self.assertIsInstance(answer, dict, answer)
        self.assertTrue(answer.get("done"), answer)
        requests = self.requests()
        self.assertEqual(len(requests), 1, requests)
        self.assertEqual((requests[0]["asker"], requests[0]["seconds"], requests[0]["words"]),
                         (self.child.name, 1200, "for the homework"))
        self.assertEqual(requests[0]["state"], "open")

        # His verb is him too: one open request at a time, his, refused.
        code, out, err = self.ask_verb("10m", "again")
        self.assertEqual(code, 1, out + err)
        self.assertEqual(len(self.requests()), 1, self.requests())

        # Root, naming the child, asks as root.
        answer = self.send(json.dumps({"call": "ask", "amount": "5m", "asker": self.child.name}))
        self.assertTrue(answer.get("done"), answer)
        self.assertEqual([request["asker"] for request in self.requests()], [self.child.name, "root"])

    def test_the_verb_asks_in_his_language_and_his_name(self):
        for language, words in (("C.UTF-8", "let me finish"), ("zh_CN.UTF-8", "让我做完")):
            with self.subTest(language):
                code, out, err = self.ask_verb("25m", *words.split(), "--account", "root", language=language)
                # --account names no one here: refused before anything is sent.
                self.assertEqual(code, 2, out + err)
        self.assertEqual(self.requests(), [])
        code, out, err = self.ask_verb("25m", "let", "me", "finish")
        self.assertEqual(code, 0, out + err + self.guard.log())
        self.assertIn("25 min", out)
        self.assertEqual(err, "")
        request = self.requests()[-1]
        self.assertEqual((request["asker"], request["seconds"], request["words"]),
                         (self.child.name, 1500, "let me finish"))

    def test_only_ask_is_answered_on_the_asking_socket(self):
        calls = ({"call": "grant", "account": "", "amount": "30m"},
                 {"call": "end_today", "account": ""},
                 {"call": "install_rules", "text": "limit all 9h\n"},
                 {"call": "limits"},
                 {"call": "requests"},
                 {"call": "answer_request", "id": 1, "answer": "yes", "amount": "2h", "chinese": False},
                 {"call": "pair", "code": "000000", "device": "phone"})
        for user in (self.child.name, None):
            for call in calls:
                with self.subTest(user=user or "root", call=call["call"]):
                    answer = self.send(json.dumps(call), user=user)
                    self.assertIsInstance(answer, dict, answer)
                    self.assertEqual(list(answer), ["error"], answer)
        for garbage in ("grant 30m", "[]", '{"call":"ask"'):
            with self.subTest(garbage=garbage):
                answer = self.send(garbage, user=self.child.name)
                self.assertIn("error", answer if isinstance(answer, dict) else {"error": answer})
        self.assertFalse(os.path.exists(os.path.join(self.system.state, "grant.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.system.conf_folder, "rules.txt")))
        self.assertEqual(self.guard.status().get("extra"), "0")
        self.assertEqual(self.requests(), [])

    def test_a_flood_of_the_asking_socket_holds_up_neither_the_page_nor_the_guard(self):
        # As many as the backlog takes at once: the listener serves them one
        # at a time, 5 s each.
        holder = subprocess.Popen(["runuser", "-u", self.child.name, "--", "python3", "-c", HOLD_SILENT, self.asking,
                                   "16"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        # The page's channel answers while the first silent ask still holds
        # the asking thread.
        answer = self.send('{"call":"limits"}', socket_path=os.path.join(self.system.public, "web.sock"))
        answered = time.clock_gettime(time.CLOCK_MONOTONIC)
        self.assertIn("limits", answer)
        closed = holder.stdout.readline().split()
        self.assertEqual(closed[0], "closed")
        self.assertLess(answered, float(closed[1]))
        # And the guard's loop goes on: its status is rewritten as ever.
        self.assertTrue(self.guard.status(), self.guard.log())
        # An ask line longer than an ask can be is refused unread.
        answer = self.send(json.dumps({"call": "ask", "words": "x" * 5000}), user=self.child.name)
        self.assertEqual(answer, {"error": "a request is at most 4 KiB"})
        self.assertEqual(self.requests(), [])

    def test_a_full_asking_queue_makes_the_verb_give_up_by_its_deadline(self):
        filler = subprocess.Popen(["runuser", "-u", self.child.name, "--", "python3", "-c", FILL_QUEUE, self.asking],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(filler.stdout.close)
        self.addCleanup(filler.wait)
        self.addCleanup(filler.kill)
        held = filler.stdout.readline().split()
        self.assertEqual(held[0], "held")
        # The guard takes 5 s for each silent one queued; the verb gives up at
        # its own deadline (10 s: waiting for room in the queue, then for the
        # answer) rather than wait for them all.
        started = time.monotonic()
        code, out, err = self.ask_verb("10m")
        took = time.monotonic() - started
        self.assertEqual(code, 3, out + err)
        self.assertRegex(err, r"busy: no room in its queue in time|no answer in time")
        self.assertLess(took, 10 + 3)
        filler.kill()
        self.assertEqual(self.requests(), [])

    def test_with_the_guard_stopped_the_verb_says_nobody_answers(self):
        self.assertEqual(self.guard.stop(), 0)
        self.assertFalse(os.path.exists(self.asking))
        code, out, err = self.ask_verb()
        self.assertEqual(code, 3, out + err)
        self.assertIn("the guard does not answer", err)


class NotifierAsksTest(AskCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = harness.Display(window_manager=False)
        cls.addClassCleanup(cls.display.close)

    def test_the_warnings_action_asks_as_the_sessions_user_and_the_answer_comes_in_his_language(self):
        rows = (("C.UTF-8", "ask-30m", 1800, ["ask-15m", "Ask for 15 more minutes", "ask-30m", "Ask for 30 more minutes"],
                 "30 min", "Yes: 30 more minutes"),
                ("zh_CN.UTF-8", "ask-15m", 900, ["ask-15m", "再要 15 分钟", "ask-30m", "再要 30 分钟"], "15 分钟",
                 "已同意：多 15 分钟"))
        for language, click, seconds, actions, reply, yes in rows:
            with self.subTest(language):
                # Each row a guard and folders of its own: one open request a day.
                self.system = tamper.System()
                self.addCleanup(self.system.remove)
                session = speaks.Session(self, self.child, self.display, self.system, click=click, language=language)
                session.start_notifier()
                # 15 min and 3 s left: the first warning three seconds on.
                self.start_asking_guard(15 * 60 + 3)
                calls, _ = session.wait_for_calls(2, 15)
                self.assertEqual(calls[0]["body"], speaks.warning(15))
                self.assertEqual(calls[0]["actions"], actions)
                # The guard's reply, as the notifier shows it: no actions of its own.
                self.assertIn(reply, calls[1]["body"])
                self.assertEqual(calls[1]["actions"], [])
                requests = self.requests()
                self.assertEqual(len(requests), 1, requests)
                self.assertEqual((requests[0]["asker"], requests[0]["seconds"], requests[0]["state"]),
                                 (self.child.name, seconds, "open"))
                # The parent's yes, as the page sends it: his notifier tells
                # him, in his session's language, and offers no ask with it.
                answer = self.send(json.dumps({"call": "answer_request", "id": requests[0]["id"], "answer": "yes",
                                               "amount": "", "chinese": False}),
                                   socket_path=os.path.join(self.system.public, "web.sock"))
                self.assertTrue(answer.get("done"), answer)
                calls, _ = session.wait_for_calls(3, 10)
                self.assertEqual((calls[2]["body"], calls[2]["actions"]), (yes, []))


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--guard", "--guard-standin", "--notifier", "--recorder")
