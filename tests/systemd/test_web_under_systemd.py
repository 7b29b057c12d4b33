"""The parent's page under a real systemd: the release .deb installed in a
booted Debian 12, the page off until `daylimit-guard web on`, then started
by its socket at the first connection, answering over HTTPS from inside
the container (in its private network) as the system user daylimit-web,
rated by systemd-analyze, ending itself when idle and started again by the
next connection; a child can read neither the page's key nor the guard's
channel.

Usage: python3 tests/systemd/test_web_under_systemd.py -v
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import container  # noqa: E402
import test_package_under_systemd as package  # noqa: E402

SOCKET = "daylimit-web.socket"
SERVICE = "daylimit-web.service"
KEY = "/etc/daylimit/web/key.pem"
CERTIFICATE = "/etc/daylimit/web/cert.pem"
CHANNEL = "/run/daylimit/web.sock"
PORT = 8427
MOST_EXPOSURE = 2.0
# The drop-in a test gives the service, so that its idle end comes in
# seconds rather than the product's five minutes.
IDLE_SECONDS = 3

# Run by the host's python3 in the container's network namespace alone:
# a TLS client that trusts only the page's certificate.
FETCH = r"""
import json, os, socket, ssl, sys
port, host, path, cafile = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
try:
    context = ssl.create_default_context(cafile=cafile) if os.path.exists(cafile) else ssl.create_default_context()
    if not os.path.exists(cafile):
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    with socket.create_connection(("127.0.0.1", port), timeout=20) as raw:
        with context.wrap_socket(raw, server_hostname="localhost") as tls:
            tls.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, host)).encode())
            data = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    break
                data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    print(json.dumps({"status": int(head.split()[1]), "head": head.decode("latin-1"), "body": body.decode("utf-8", "replace")}))
except OSError as error:
    print(json.dumps({"error": repr(error)}))
"""

# The same namespace, plain HTTP: what comes back, if anything.
PLAIN = r"""
import socket, sys
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20) as raw:
        raw.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
        data = b""
        while True:
            chunk = raw.recv(65536)
            if not chunk:
                break
            data += chunk
    sys.stdout.write(repr(data))
except OSError as error:
    sys.stdout.write("error " + repr(error))
"""


class WebUnderSystemdTest(package.Booted):
    name = "daylimit-web"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.install()
        except BaseException:
            cls.box.remove()
            raise

    def fetch(self, path="/", host="localhost"):
        done = subprocess.run(["nsenter", "-t", str(self.box.leader), "-n", "--", sys.executable, "-c", FETCH,
                               str(PORT), host, path, self.box.path(CERTIFICATE)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def web_state(self, unit):
        return self.box.run(["systemctl", "is-active", unit], check=False).strip()

    def web_evidence(self):
        return "page's journal:\n" + self.box.journal_text("daylimit-web") + "\n" + self.evidence()

    def test_1_the_page_is_off_after_install_and_nothing_listens(self):
        self.assertEqual(self.box.run(["systemctl", "is-enabled", SOCKET], check=False).strip(), "disabled")
        self.assertEqual(self.web_state(SOCKET), "inactive")
        self.assertIn("ConnectionRefusedError", self.fetch().get("error", ""), "something listens on 8427")
        self.box.run(["getent", "passwd", "daylimit-web"])
        self.assertFalse(os.path.exists(self.box.path(KEY)))

    def test_2_web_on_makes_the_certificate_and_the_socket_starts_the_service(self):
        self.box.run(["daylimit-guard", "web", "on"])
        self.assertEqual(self.box.run(["systemctl", "is-enabled", SOCKET]).strip(), "enabled")
        self.assertEqual(self.web_state(SOCKET), "active")
        # Nothing of the page runs until someone connects.
        self.assertEqual(self.web_state(SERVICE), "inactive")
        key = os.stat(self.box.path(KEY))
        self.assertEqual((key.st_mode & 0o777, key.st_uid), (0o640, 0))
        group = self.box.run(["getent", "group", "daylimit-web"]).split(":")[2]
        self.assertEqual(key.st_gid, int(group))

        answer = self.fetch()
        self.assertIn("status", answer, answer)
        self.assertEqual(self.web_state(SERVICE), "active", self.web_evidence())
        # Not paired: the page says how to pair, with the page's headers.
        self.assertEqual(answer["status"], 401, answer)
        self.assertRegex(answer["head"], r"(?im)^content-security-policy: default-src 'self'")
        # Its own names, as the sandboxed server reads them, are answered;
        # another name (DNS rebinding) gets nothing.
        name = self.box.run(["hostname"]).strip().lower()
        for host in (name, f"{name}.local:{PORT}", f"127.0.0.1:{PORT}"):
            with self.subTest(host=host):
                self.assertEqual(self.fetch(host=host)["status"], 401)
        self.assertEqual(self.fetch(host="evil.example")["status"], 421)
        # Plain HTTP: no page, no redirect.
        done = subprocess.run(["nsenter", "-t", str(self.box.leader), "-n", "--", sys.executable, "-c", PLAIN, str(PORT)],
                              capture_output=True, text=True, timeout=60)
        self.assertNotIn("HTTP/", done.stdout)

        # It runs as daylimit-web, with no capability.
        pid = self.box.run(["systemctl", "show", "-p", "MainPID", "--value", SERVICE]).strip()
        status = self.box.run(["cat", f"/proc/{pid}/status"])
        user = self.box.run(["id", "-u", "daylimit-web"]).strip()
        self.assertRegex(status, rf"(?m)^Uid:\s+{user}\s+{user}\s+{user}\s+{user}$")
        self.assertRegex(status, r"(?m)^CapEff:\s+0+$")

    def test_3_security_rating(self):
        online = self.box.run(["systemd-analyze", "security", "--no-pager", SERVICE])
        match = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", online)
        self.assertIsNotNone(match, online)
        container.log(f"measured: systemd-analyze security {SERVICE}: {match.group(1)} {match.group(2)}")
        self.assertLessEqual(float(match.group(1)), MOST_EXPOSURE, online)

    def test_4_it_ends_when_idle_and_the_next_connection_starts_it_again(self):
        folder = self.box.path(f"/etc/systemd/system/{SERVICE}.d")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "idle.conf"), "w") as drop_in:
            drop_in.write(f"[Service]\nExecStart=\nExecStart=/usr/sbin/daylimit-web --idle-seconds {IDLE_SECONDS}\n")
        self.addCleanup(lambda: (os.unlink(os.path.join(folder, "idle.conf")),
                                 self.box.run(["systemctl", "daemon-reload"])))
        self.box.run(["systemctl", "daemon-reload"])
        self.box.run(["systemctl", "stop", SERVICE])
        for round in (1, 2):
            with self.subTest(round=round):
                self.assertEqual(self.fetch()["status"], 401)
                first = self.box.run(["systemctl", "show", "-p", "MainPID", "--value", SERVICE]).strip()
                self.assertNotEqual(first, "0", self.web_evidence())
                ended = None
                deadline = time.monotonic() + IDLE_SECONDS + 20
                while time.monotonic() < deadline:
                    if self.web_state(SERVICE) == "inactive":
                        ended = True
                        break
                    time.sleep(0.2)
                self.assertTrue(ended, self.web_evidence())
                self.assertEqual(self.box.run(["systemctl", "show", "-p", "Result", "--value", SERVICE]).strip(),
                                 "success")
                self.assertIn(f"idle for {IDLE_SECONDS} s: ending", self.box.journal_text("daylimit-web"))
                # The socket stays, for the next connection.
                self.assertEqual(self.web_state(SOCKET), "active")

    def test_5_a_child_reads_neither_the_key_nor_the_channel(self):
        code, output = self.box.status(["runuser", "-u", package.CHILD, "--", "cat", KEY])
        self.assertNotEqual(code, 0, output)
        self.assertNotIn("PRIVATE KEY", output)
        # Nor may he look into its folder (0750, root and the page's group).
        code, output = self.box.status(["runuser", "-u", package.CHILD, "--", "ls", os.path.dirname(KEY)])
        self.assertNotEqual(code, 0, output)
        # The channel: a socket of root's, for its group, which he is not in.
        described = self.box.run(["stat", "-c", "%F %a %U %G", CHANNEL]).strip()
        self.assertEqual(described, "socket 660 root daylimit-web")
        groups = self.box.run(["id", "-Gn", package.CHILD]).split()
        self.assertNotIn("daylimit-web", groups)

    def test_6_web_off_stops_the_page_and_nothing_listens(self):
        self.box.run(["daylimit-guard", "web", "off"])
        self.assertEqual(self.web_state(SOCKET), "inactive")
        self.assertEqual(self.web_state(SERVICE), "inactive")
        self.assertIn("ConnectionRefusedError", self.fetch().get("error", ""))

    def test_7_a_purge_takes_the_certificate_and_leaves_no_folder(self):
        self.box.run(["env", "DEBIAN_FRONTEND=noninteractive", "dpkg", "--purge", "daylimit"])
        for gone in (KEY, "/etc/daylimit", "/lib/systemd/system/" + SOCKET, "/usr/sbin/daylimit-web"):
            with self.subTest(gone=gone):
                self.assertFalse(os.path.lexists(self.box.path(gone)))
        self.assertEqual(self.web_state(SOCKET), "inactive")


if __name__ == "__main__":
    unittest.main()
