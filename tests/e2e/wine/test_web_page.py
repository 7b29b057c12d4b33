"""The parent's page on Windows, under Wine: daylimit-web.exe as the
daylimit-web service, made as the installer makes it (its own virtual
account, disabled) but listening on loopback only, beside the recording
build of daylimit-guard.exe in the foreground on a pipe of the test's own.
`web on` makes the certificate and starts the service, the page answers
over HTTPS with that certificate, a phone pairs with the code `web pair`
prints, a grant from the page is in the guard's status when the answer
comes, so is the "yes" to a request `daylimit-guard ask` made over the
asking pipe, and `web off` stops the service so that nothing listens.

Wine runs every program as the same Unix user, so neither the virtual
account nor the pipe's and the key's access lists can be seen refusing
anyone here: the tamper matrix's rows on Windows say where that is shown.
"""
import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import unittest
import urllib.parse

import harness
from test_guard import GUARD, read_bytes, refuse_unless_recording
from wine_session import WINE, WineTestCase, windows_path

WEB = os.environ.get("DAYLIMIT_WEB_EXE", "")
SERVICE = "daylimit-web"


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebPageTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD) or not WEB or not os.path.exists(WEB):
            self.skipTest("the recording daylimit-guard.exe or daylimit-web.exe not built or not set")
        refuse_unless_recording(GUARD)
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        web = self.parent.file("daylimit-web.exe")
        shutil.copyfile(WEB, web)
        self.state = os.path.join(self.parent.path, "guard")
        self.parent.write("conf.dat", "LIMIT999999\r\n")  # never reached in a test
        self.pipe = rf"\\.\pipe\daylimit-web-test-{os.getpid()}"
        self.port = free_loopback_port()
        self.host = f"127.0.0.1:{self.port}"
        # web on makes the certificate beside conf.dat, as the product's is
        # beside %ProgramData%\daylimit\conf.dat.
        self.certificate_folder = os.path.join(self.parent.path, "web")
        command = (f'"{windows_path(web)}" --listen {self.host} --channel {self.pipe} '
                   f'--cert-folder "{windows_path(self.certificate_folder)}"')
        self.assertEqual(self.sc("create", SERVICE, "binPath=", command, "type=", "own", "start=", "disabled",
                                 "obj=", r"NT SERVICE\daylimit-web"), 0)
        self.addCleanup(self.sc, "delete", SERVICE)
        self.addCleanup(self.sc, "stop", SERVICE)

    def sc(self, *arguments):
        with open(self.prefix.log_path("sc.txt"), "wb") as log:
            return subprocess.run([WINE, "sc", *arguments], env=self.prefix.env(), stdout=log, stderr=log,
                                  timeout=60).returncode

    def verb(self, *arguments):
        """A guard verb on the test's folders: its exit code and what it printed."""
        out = self.prefix.log_path("verb-out.txt")
        with open(out, "wb") as out_file, open(self.prefix.log_path("verb-err.txt"), "wb") as err_file:
            code = subprocess.run([WINE, self.guard, *arguments, "--conf", windows_path(self.parent.file("conf.dat")),
                                   "--state-dir", windows_path(self.state)],
                                  env=self.prefix.env(locale="en_US.UTF-8"), stdout=out_file, stderr=err_file,
                                  timeout=60).returncode
        return code, read_bytes(out).decode("utf-8", "replace")

    def start_guard(self):
        errors = self.prefix.log_path("guard-web-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground", "--conf", windows_path(self.parent.file("conf.dat")),
                                      "--state-dir", windows_path(self.state), "--channel", self.pipe],
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        # While it runs, so does Wine, and with it the service.
        self.addCleanup(harness.stop_process, guard)
        self.log = lambda: read_bytes(errors).decode("utf-8", "replace")
        self.assertTrue(harness.wait_until(lambda: self.status().get("limit") == "999999", 20), self.log())

    def status(self):
        path = os.path.join(self.state, "guard-status.txt")
        if not os.path.exists(path):
            return {}
        lines = read_bytes(path).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def listening(self):
        with socket.socket() as probe:
            probe.settimeout(2)
            return probe.connect_ex(("127.0.0.1", self.port)) == 0

    def request(self, method, target, fields=None, cookie=None, host=None, origin=None):
        """One request over HTTPS, the server's certificate checked against the
        one web on made: (status, headers, body)."""
        context = ssl.create_default_context(cafile=os.path.join(self.certificate_folder, "cert.pem"))
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=context, timeout=20)
        headers = {"Host": host or self.host, "Accept-Language": "en"}
        body = None
        if fields is not None:
            body = urllib.parse.urlencode(fields)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            headers["Origin"] = origin or f"https://{self.host}"
        if cookie:
            headers["Cookie"] = cookie
        try:
            connection.request(method, target, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def test_turned_on_a_phone_pairs_and_grants_and_turned_off_nothing_listens(self):
        self.start_guard()
        self.assertFalse(self.listening(), "the page listens before it is turned on")

        code, out = self.verb("web", "on")
        self.assertEqual(code, 0, out)
        fingerprint = re.search(r"fingerprint: ([0-9A-F:]{95})", out)
        self.assertTrue(fingerprint, out)
        self.assertTrue(harness.wait_until(self.listening, 30), "the service does not listen after web on")

        code, out = self.verb("web", "pair")
        self.assertEqual(code, 0, out)
        self.assertIn(fingerprint.group(1), out)
        pairing = re.search(r"https://\S+:8427/pair\?code=(\S+)", out)
        self.assertTrue(pairing, out)
        code_text = pairing.group(1)

        status, _, body = self.request("GET", "/pair?code=" + urllib.parse.quote(code_text))
        self.assertEqual(status, 200, body)
        status, headers, body = self.request("POST", "/pair", {"code": code_text, "name": "Mum's phone"})
        self.assertIn(status, (200, 303), body)
        cookies = [value for name, value in headers if name.lower() == "set-cookie"]
        device = next((value.split(";")[0] for value in cookies if value.startswith("daylimit_device=")), None)
        self.assertTrue(device, headers)
        # Once only.
        status, headers, _ = self.request("POST", "/pair", {"code": code_text, "name": "another"})
        self.assertFalse(any(value.startswith("daylimit_device=") for name, value in headers
                             if name.lower() == "set-cookie"))

        status, _, body = self.request("GET", "/", cookie=device)
        self.assertEqual(status, 200, body)
        csrf = re.search(r'name="csrf" value="([^"]+)"', body)
        self.assertTrue(csrf, body)

        # What a child on the network tries is refused before the guard is asked.
        for name, host, origin, expected in (("another origin", None, "https://evil.example", 403),
                                             ("a rebound name", "evil.example", None, 421)):
            with self.subTest(name):
                status, _, _ = self.request("POST", "/grant", {"account": "", "amount": "30m", "csrf": csrf.group(1)},
                                            cookie=device, host=host, origin=origin)
                self.assertEqual(status, expected)
        self.assertIn(self.status().get("extra", "0"), ("", "0"))

        status, _, body = self.request("POST", "/grant", {"account": "", "amount": "30m", "csrf": csrf.group(1)},
                                       cookie=device)
        self.assertIn(status, (200, 303), body)
        # Read at once, no poll: the page's answer waited for the guard.
        self.assertEqual(self.status().get("extra"), "1800", self.log())

        # A child's request over the asking pipe is on the computer's card
        # (Wine's one user is limited by no rules), his words as text, and
        # the page's "yes" is a grant the guard has when the answer comes.
        code, out = self.verb("ask", "20m", "<script>alert(1)</script>")
        self.assertEqual(code, 0, out + self.log())
        status, _, body = self.request("GET", "/", cookie=device)
        self.assertEqual(status, 200, body)
        asked = re.search(r'<section class="card" data-account="">.*?data-request="(\d+)".*?</section>', body, re.S)
        self.assertTrue(asked, body)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", body)
        self.assertNotIn("<script>alert(1)", body)
        status, _, body = self.request("POST", "/answer", {"id": asked.group(1), "answer": "yes", "amount": "",
                                                           "csrf": csrf.group(1)}, cookie=device)
        self.assertIn(status, (200, 303), body)
        self.assertEqual(self.status().get("extra"), str(1800 + 1200), self.log())
        status, _, body = self.request("GET", "/", cookie=device)
        self.assertNotIn("data-request=", body)
        self.assertIn("yes: 20 min", body)

        code, out = self.verb("web", "off")
        self.assertEqual(code, 0, out)
        self.assertTrue(harness.wait_until(lambda: not self.listening(), 15), "the page still listens after web off")


if __name__ == "__main__":
    unittest.main()
