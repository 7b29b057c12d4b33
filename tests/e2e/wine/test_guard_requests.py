"""The parent answers a request for more time on Windows, under Wine: the
recording build of daylimit-guard.exe in the foreground with its web
channel on a pipe of the test's own (--channel), the child's ask over the
guard's asking pipe, and the parent's daylimit-guard requests and requests
answer as a parent runs them. A yes is the guard's grant, told to the
asker's sessions (the recording build's session-messages.txt) and in his
own notice file.
"""
import getpass
import os
import re
import shutil
import signal
import subprocess

import harness
from test_guard import GUARD, read_bytes, refuse_unless_recording
from wine_session import WINE, WineTestCase, windows_path


# What every verb says in a prefix with no zone stored at install.
ZONE_NOTE = re.compile(r"daylimit-guard: no time zone stored for the guard;[^\n]*\n")


class GuardRequestsTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD):
            self.skipTest("the recording daylimit-guard.exe not built or not set")
        refuse_unless_recording(GUARD)
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        self.state = os.path.join(self.parent.path, "guard")
        self.pipe = rf"\\.\pipe\daylimit-test-{os.getpid()}"
        self.parent.write("conf.dat", "LIMIT999999\r\n")  # never reached in a test
        self.user = getpass.getuser()
        # The asker's session, where the recording build writes what it is told.
        self.parent.write("sessions.txt", f"1 {self.user} 1 0\r\n")

    def start_guard(self):
        errors = self.prefix.log_path("guard-requests-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", "--conf", windows_path(self.parent.file("conf.dat")),
                                      "--state-dir", windows_path(self.state), "--channel", self.pipe],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        self.assertTrue(harness.wait_until(lambda: self.status().get("limit") == "999999", 20), self.log())
        return guard

    def status(self, name="guard-status.txt"):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return {}
        lines = read_bytes(path).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def messages(self):
        path = self.parent.file("session-messages.txt")
        return read_bytes(path).decode("utf-8").splitlines() if os.path.exists(path) else []

    def verb(self, *arguments):
        """daylimit-guard VERB ... in English: its exit code, standard output and error."""
        out_path, err_path = self.prefix.log_path("verb-out.txt"), self.prefix.log_path("verb-err.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run([WINE, self.guard, *arguments, "--conf", windows_path(self.parent.file("conf.dat")),
                                   "--state-dir", windows_path(self.state), "--channel", self.pipe],
                                  env=self.prefix.env("en_US.UTF-8"), stdout=out, stderr=err, timeout=60).returncode
        return (code, read_bytes(out_path).decode("utf-8", "replace").replace("\r\n", "\n"),
                ZONE_NOTE.sub("", read_bytes(err_path).decode("utf-8", "replace").replace("\r\n", "\n")))

    def test_the_parent_lists_and_answers_over_the_guards_channel(self):
        guard = self.start_guard()
        self.assertEqual(self.verb("requests"), (0, "no requests today\n", ""))
        code, out, err = self.verb("ask", "20m", "<b>please</b>")
        self.assertEqual(code, 0, out + err + self.log())

        code, out, err = self.verb("requests")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, rf"^request 1: {re.escape(self.user)} asks for 20 min \(\d\d:\d\d\): "
                              r'"<b>please</b>" — daylimit-guard requests answer 1 yes\|no\n$')

        code, out, err = self.verb("requests", "answer", "1", "yes")
        self.assertEqual((code, err), (0, ""), out + err + self.log())
        self.assertEqual(out, "request 1: extra time today: +20 min, 20 min in all, until midnight\n")
        # Read at once, no poll: the answer waited for the guard to take it.
        self.assertEqual(self.status().get("extra"), "1200")
        told = harness.wait_until(lambda: [line for line in self.messages()
                                           if line.startswith("session=1 ") and line.endswith("text=已同意：多 20 分钟")], 10)
        self.assertTrue(told, self.messages() + [self.log()])
        notice = self.status(f"guard-notice-{self.user}.txt")
        self.assertEqual((notice.get("kind"), notice.get("minutes"), notice.get("account")), ("yes", "20", self.user),
                         notice)

        self.assertEqual(self.verb("requests", "answer", "1", "no"), (1, "", "request 1: already answered\n"))
        self.assertIn(" — yes: 20 min more\n", self.verb("requests")[1])

        guard.send_signal(signal.SIGINT)  # Ctrl+C: the pipe goes with the guard
        self.assertEqual(guard.wait(15), 0, self.log())
        code, out, err = self.verb("requests", "answer", "1", "no")
        self.assertEqual(code, 3, out + err)
        self.assertIn("the guard is not running", err)
        # The list is read from the guard's own file, with no guard.
        self.assertEqual(self.verb("requests")[0], 0)
