"""What the Wine tests of the guard's channel and of the parent's page share:
the recording build of daylimit-guard.exe copied into a parent's folder of
the test's own, with conf.dat (a limit never reached in a test) and the
guard's state folder beside it, run in the foreground on a pipe of the
test's own (--channel); its published status read as key=value lines, and
its verbs run on the same folders."""
import os
import shutil
import subprocess

import harness
from test_guard import GUARD, read_bytes, refuse_unless_recording
from wine_session import WINE, WineTestCase, windows_path

FAR_LIMIT = "999999"


class GuardOnPipeTestCase(WineTestCase):
    def set_up_guard(self, pipe_name):
        """The parent's folder; skips the test when the recording build is
        not there."""
        if not GUARD or not os.path.exists(GUARD):
            self.skipTest("the recording daylimit-guard.exe not built or not set")
        refuse_unless_recording(GUARD)
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        self.state = os.path.join(self.parent.path, "guard")
        self.parent.write("conf.dat", f"LIMIT{FAR_LIMIT}\r\n")
        self.pipe = rf"\\.\pipe\{pipe_name}-{os.getpid()}"

    def folder_arguments(self):
        return ["--conf", windows_path(self.parent.file("conf.dat")), "--state-dir", windows_path(self.state)]

    def start_guard(self):
        """The guard in the foreground, once it has published its status;
        self.log() is what it wrote on standard error."""
        errors = self.prefix.log_path("guard-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", *self.folder_arguments(), "--channel", self.pipe],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        # While it runs, so does Wine, and with it any service of the prefix.
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        self.assertTrue(harness.wait_until(lambda: self.status().get("limit") == FAR_LIMIT, 20), self.log())
        return guard

    def status(self, name="guard-status.txt"):
        """A status the guard publishes in its state folder; none while it is missing."""
        lines = read_bytes(os.path.join(self.state, name)).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def verb(self, *arguments, locale="en_US.UTF-8"):
        """A guard verb on the test's folders: its exit code and what it
        printed on standard output, with Unix line ends (standard error's
        in self.verb_errors)."""
        out, err = self.prefix.log_path("verb-out.txt"), self.prefix.log_path("verb-err.txt")
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            code = subprocess.run([WINE, self.guard, *arguments, *self.folder_arguments()],
                                  env=self.prefix.env(locale=locale), stdout=out_file, stderr=err_file,
                                  timeout=60).returncode
        # What it said on standard error, for a test of a refusal.
        self.verb_errors = read_bytes(err).decode("utf-8", "replace").replace("\r\n", "\n")
        return code, read_bytes(out).decode("utf-8", "replace").replace("\r\n", "\n")
