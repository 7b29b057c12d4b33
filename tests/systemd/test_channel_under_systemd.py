"""The guard's channel for its page under a real systemd: the .deb installed
in a booted Debian 12 container (test_package_under_systemd.py's), its
socket made by daylimit-guard.socket with the mode and group the guard's
sandbox cannot give, and handed to the guard; the page's user answered
through ChannelLink (channel_probe), a child kept out.

Usage: python3 tests/systemd/test_channel_under_systemd.py --probe P [unittest args]
"""
import argparse
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_package_under_systemd as package  # noqa: E402

SOCKET = "/run/daylimit/web.sock"
PROBE = "/usr/local/bin/channel_probe"
TOOLS = argparse.Namespace()


class ChannelUnderSystemd(package.Booted):
    name = "channel"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.install()
            shutil.copy(TOOLS.probe, cls.box.path(PROBE))
            os.chmod(cls.box.path(PROBE), 0o755)
        except BaseException:
            cls.box.remove()
            raise

    def ask(self, user, *arguments):
        return self.box.status(["runuser", "-u", user, "--", PROBE, SOCKET, *arguments])

    def test_1_the_socket_is_systemds_for_root_and_the_pages_group(self):
        self.assertEqual(self.box.run(["systemctl", "is-active", "daylimit-guard.socket"], check=False).strip(),
                         "active", self.evidence())
        self.assertEqual(self.box.run(["stat", "-c", "%F %U %G %a", SOCKET]).strip(), "socket root daylimit-web 660")
        journal = self.box.journal_text()
        self.assertNotIn("no channel", journal)
        self.assertNotIn("root's alone", journal)

    def test_2_the_pages_user_is_answered_and_a_child_is_not(self):
        code, out = self.ask("daylimit-web", "limits")
        self.assertEqual(code, 0, out + self.evidence())
        self.assertTrue(out.startswith("|status|today "), out)
        code, out = self.ask(package.CHILD, "limits")
        self.assertEqual(code, 3, out)
        self.assertIn("Permission denied", out)

    def test_3_a_restart_keeps_the_channel(self):
        self.box.run(["systemctl", "restart", package.UNIT])
        code, out = self.ask("daylimit-web", "grant", "", "30m")
        self.assertEqual(code, 0, out + self.evidence())
        self.assertIn("done|extra time today: +30 min", out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    _, rest = parser.parse_known_args(namespace=TOOLS)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
