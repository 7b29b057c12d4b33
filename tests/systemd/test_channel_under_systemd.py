"""The guard's channel for its page under a real systemd: the .deb installed
in a booted Debian 12 container (test_package_under_systemd.py's), its
socket made by daylimit-guard.socket with the mode and group the guard's
sandbox cannot give, and handed to the guard; the page's user answered
through ChannelLink (channel_probe), a child kept out; daylimit-web in its
own sandbox asking the guard whose device a cookie names, and saying it
cannot reach the guard once the guard (and its socket with it) stopped.

Usage: python3 tests/systemd/test_channel_under_systemd.py --probe P [unittest args]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_package_under_systemd as package  # noqa: E402

SOCKET = "/run/daylimit/web.sock"
PROBE = "/usr/local/bin/channel_probe"
TOOLS = argparse.Namespace()
# Run by the host's python3 in the container's network namespace alone: the
# page over TLS (its own certificate, not checked here) with a device
# cookie, so that the page asks the guard whose device it is.
FETCH_WITH_COOKIE = r"""
import json, socket, ssl, sys
context = ssl.create_default_context()
context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
with socket.create_connection(("127.0.0.1", 8427), timeout=20) as raw:
    with context.wrap_socket(raw, server_hostname="localhost") as tls:
        tls.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nCookie: daylimit_device=" + sys.argv[1].encode() +
                    b"\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = tls.recv(65536)
            if not chunk:
                break
            data += chunk
print(json.dumps({"status": int(data.split()[1])}))
"""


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

    def page_status(self):
        done = subprocess.run(["nsenter", "-t", str(self.box.leader), "-n", "--", sys.executable, "-c",
                               FETCH_WITH_COOKIE, "no-such-token"], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)["status"]

    def test_4_the_page_in_its_sandbox_asks_the_guard_over_the_channel(self):
        self.box.run(["daylimit-guard", "web", "on"])
        # A token the guard does not know: not paired, as the guard said.
        self.assertEqual(self.page_status(), 401, self.box.journal_text("daylimit-web") + self.evidence())
        # With the guard stopped (its socket stops with it), the page says
        # it cannot reach the guard.
        self.box.run(["systemctl", "stop", package.UNIT])
        try:
            self.assertEqual(self.box.run(["systemctl", "is-active", "daylimit-guard.socket"], check=False).strip(),
                             "inactive")
            self.assertEqual(self.page_status(), 503, self.box.journal_text("daylimit-web"))
        finally:
            self.box.run(["systemctl", "start", package.UNIT])
        self.assertEqual(self.page_status(), 401, self.box.journal_text("daylimit-web") + self.evidence())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    _, rest = parser.parse_known_args(namespace=TOOLS)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
