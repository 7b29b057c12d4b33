"""The guard's channel for daylimit-web under Wine: the recording build of
daylimit-guard.exe in the foreground, on a pipe of the test's own
(--channel), asked through ChannelLink by channel_probe.exe in the same
prefix, as daylimit-web asks it.

Wine runs every program as the same Unix user, so the pipe's access list
and the check of the caller's token cannot be seen refusing anyone here:
that is the tamper matrix's row on Windows.
"""
import os
import signal
import subprocess
import unittest

from guard_on_pipe import GuardOnPipeTestCase
from test_guard import read_bytes
from wine_session import WINE

CHANNEL_PROBE = os.environ.get("DAYLIMIT_CHANNEL_PROBE", "")


class GuardChannelTest(GuardOnPipeTestCase):
    def setUp(self):
        if not CHANNEL_PROBE or not os.path.exists(CHANNEL_PROBE):
            self.skipTest("channel_probe.exe not built or not set")
        self.set_up_guard("daylimit-test")

    def probe(self, *arguments):
        out = self.prefix.log_path("channel-probe-out.txt")
        err = self.prefix.log_path("channel-probe-err.txt")
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            code = subprocess.run([WINE, CHANNEL_PROBE, self.pipe, *arguments], env=self.prefix.env(),
                                  stdout=out_file, stderr=err_file, timeout=60).returncode
        return code, read_bytes(out).decode("utf-8", "replace"), read_bytes(err).decode("utf-8", "replace")

    def test_the_pipe_answers_the_calls_and_goes_with_the_guard(self):
        guard = self.start_guard()
        code, out, err = self.probe("limits")
        self.assertEqual(code, 0, err + self.log())
        self.assertTrue(out.startswith("|status|today "), out)

        code, out, err = self.probe("grant", "", "30m")
        self.assertEqual(code, 0, err + self.log())
        self.assertEqual(out.replace("\r\n", "\n"), "done|extra time today: +30 min, 30 min in all, until midnight\n")
        # Read at once, no poll: the answer waited for the guard to take it.
        self.assertEqual(self.status().get("extra"), "1800")

        code, out, err = self.probe("grant", "", "25h")
        self.assertEqual(code, 0, err)
        self.assertTrue(out.startswith("refused|bad amount '25h'"), out)

        code, out, _ = self.probe("raw", "grant 30m")
        self.assertEqual(code, 0)
        self.assertIn('"error"', out)
        self.assertEqual(self.status().get("extra"), "1800")

        guard.send_signal(signal.SIGINT)  # Ctrl+C
        self.assertEqual(guard.wait(15), 0, self.log())
        code, _, err = self.probe("limits")
        self.assertEqual(code, 3)
        self.assertIn("no guard listens", err)


if __name__ == "__main__":
    unittest.main()
