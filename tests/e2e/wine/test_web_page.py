"""The parent's page on Windows, under Wine: daylimit-web.exe as the
daylimit-web service, made as the installer makes it (its own virtual
account, disabled) but listening on loopback only, beside the recording
build of daylimit-guard.exe in the foreground on a pipe of the test's own.
`web on` makes the certificate (through daylimit-web.exe beside the
guard's exe) and starts the service, the page answers over HTTPS with that
certificate, a phone pairs with the code `web pair` prints, a grant from the
page is in the guard's status when the answer comes, so is the "yes" to a
request `daylimit-guard ask` made over the asking pipe, and `web off` stops
the service so that nothing listens. With two accounts in the rules (the
recording build's accounts.txt: Wine has one account only) the page shows
each account's card as `status` says it, and a rules text posted through
it is saved and in force, or refused whole with its line. And once in
Debian's chromium (playwright-core, as the Linux browser test drives it),
phone-sized, against the service on loopback: pair, the cards, +30 min.

Wine runs every program as the same Unix user, so neither the virtual
account nor the pipe's and the key's access lists can be seen refusing
anyone here: the tamper matrix's rows on Windows say where that is shown.
"""
import hashlib
import html
import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "browser"))
import harness  # noqa: E402
from browser_client import Browser, missing_browser  # noqa: E402
from guard_on_pipe import GuardOnPipeTestCase  # noqa: E402
from wine_session import WINE, windows_path  # noqa: E402

WEB = os.environ.get("DAYLIMIT_WEB_EXE", "")
SERVICE = "daylimit-web"
# Debian's chromium under playwright-core, as the Linux browser test drives it.
NODE_MODULES = os.environ.get("DAYLIMIT_NODE_MODULES", "")
CHROMIUM = os.environ.get("DAYLIMIT_CHROMIUM", "/usr/bin/chromium")


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebPageTest(GuardOnPipeTestCase):
    def setUp(self):
        if not WEB or not os.path.exists(WEB):
            self.skipTest("daylimit-web.exe not built or not set")
        self.set_up_guard("daylimit-web-test")
        # web on runs the daylimit-web.exe beside the guard's exe.
        web = self.parent.file("daylimit-web.exe")
        shutil.copyfile(WEB, web)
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

    def turn_on(self):
        """web on, once the page listens: the certificate's fingerprint it printed."""
        code, out = self.verb("web", "on")
        self.assertEqual(code, 0, out)
        fingerprint = re.search(r"fingerprint: ([0-9A-F:]{95})", out)
        self.assertTrue(fingerprint, out)
        self.assertTrue(harness.wait_until(self.listening, 30), "the service does not listen after web on")
        # The guard read it from cert.pem with the system's SHA-256: that of
        # the certificate the page presents.
        der = ssl.PEM_cert_to_DER_cert(ssl.get_server_certificate(("127.0.0.1", self.port)))
        self.assertEqual(fingerprint.group(1), ":".join(f"{byte:02X}" for byte in hashlib.sha256(der).digest()))
        return fingerprint.group(1)

    def pairing_code(self, fingerprint):
        """The code of the link web pair prints beside the fingerprint."""
        code, out = self.verb("web", "pair")
        self.assertEqual(code, 0, out)
        self.assertIn(fingerprint, out)
        pairing = re.search(r"https://\S+:8427/pair\?code=(\S+)", out)
        self.assertTrue(pairing, out)
        return pairing.group(1)

    def pair(self, code_text):
        """A phone paired with the code: its device cookie."""
        status, _, body = self.request("GET", "/pair?code=" + urllib.parse.quote(code_text))
        self.assertEqual(status, 200, body)
        status, headers, body = self.request("POST", "/pair", {"code": code_text, "name": "Mum's phone"})
        self.assertIn(status, (200, 303), body)
        cookies = [value for name, value in headers if name.lower() == "set-cookie"]
        device = next((value.split(";")[0] for value in cookies if value.startswith("daylimit_device=")), None)
        self.assertTrue(device, headers)
        return device

    def cards(self, device):
        """The cards page: its HTML and the device's csrf in its forms."""
        status, _, body = self.request("GET", "/", cookie=device)
        self.assertEqual(status, 200, body)
        csrf = re.search(r'name="csrf" value="([^"]+)"', body)
        self.assertTrue(csrf, body)
        return body, csrf.group(1)

    def test_turned_on_a_phone_pairs_and_grants_and_turned_off_nothing_listens(self):
        self.start_guard()
        self.assertFalse(self.listening(), "the page listens before it is turned on")
        code_text = self.pairing_code(self.turn_on())
        device = self.pair(code_text)
        # Once only.
        status, headers, _ = self.request("POST", "/pair", {"code": code_text, "name": "another"})
        self.assertFalse(any(value.startswith("daylimit_device=") for name, value in headers
                             if name.lower() == "set-cookie"))
        _, csrf = self.cards(device)

        # What a child on the network tries is refused before the guard is asked.
        for name, host, origin, expected in (("another origin", None, "https://evil.example", 403),
                                             ("a rebound name", "evil.example", None, 421)):
            with self.subTest(name):
                status, _, _ = self.request("POST", "/grant", {"account": "", "amount": "30m", "csrf": csrf},
                                            cookie=device, host=host, origin=origin)
                self.assertEqual(status, expected)
        self.assertIn(self.status().get("extra", "0"), ("", "0"))

        status, _, body = self.request("POST", "/grant", {"account": "", "amount": "30m", "csrf": csrf},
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
                                                           "csrf": csrf}, cookie=device)
        self.assertIn(status, (200, 303), body)
        self.assertEqual(self.status().get("extra"), str(1800 + 1200), self.log())
        status, _, body = self.request("GET", "/", cookie=device)
        self.assertNotIn("data-request=", body)
        self.assertIn("yes: 20 min", body)

        code, out = self.verb("web", "off")
        self.assertEqual(code, 0, out)
        self.assertTrue(harness.wait_until(lambda: not self.listening(), 15), "the page still listens after web off")

    def card_texts(self, body):
        """Each card's words and figures, by account ("" the computer's)."""
        cards = {}
        for account, card in re.findall(r'<section class="card" data-account="([^"]*)">(.*?)</section>', body, re.S):
            fields = dict(re.findall(r'data-field="([a-z]+)">([^<]*)<', card))
            cards[html.unescape(account)] = {name: html.unescape(text) for name, text in fields.items()}
        return cards

    def status_rows(self):
        """The parent's status table: each row's cells by who ("" the computer)."""
        code, said = self.verb("status")
        self.assertEqual(code, 0, said)
        rows = [re.split(r" {2,}", line.strip()) for line in said.splitlines()[1:] if line.strip()]
        return {("" if row[0] == "computer" else row[0]): row[1:] for row in rows}

    def test_without_daylimit_web_exe_beside_it_web_on_says_so_and_turns_nothing_on(self):
        os.remove(self.parent.file("daylimit-web.exe"))
        self.start_guard()
        code, out = self.verb("web", "on")
        self.assertNotEqual(code, 0, out)
        self.assertIn("daylimit-web.exe is not beside daylimit-guard.exe", self.verb_errors)
        self.assertFalse(os.path.exists(os.path.join(self.certificate_folder, "cert.pem")))
        self.assertFalse(self.listening())
        code, out = self.verb("web", "status")
        self.assertNotIn("fingerprint", out)

    def test_two_accounts_cards_say_what_status_says_and_rules_are_saved_through_it_or_refused_whole(self):
        # Wine has one account: the recording build takes these as the computer's too.
        accounts = ("anna", "ben")
        self.parent.write("accounts.txt", "anna\r\nben\r\n")
        rules = "[account anna]\r\nlimit all 2h\r\n[account ben]\r\nlimit all 45m\r\n"
        self.parent.write("rules.txt", rules)
        self.start_guard()
        for account in accounts:
            self.assertTrue(harness.wait_until(lambda: self.status(f"guard-status-{account}.txt"), 20), self.log())
        device = self.pair(self.pairing_code(self.turn_on()))

        # A card for the computer and for each account, with the figures of
        # the status table and the words of status --account. The computer's
        # minute may turn between the two: looked at again until they agree.
        seen = []

        def shown_as_status_says():
            body, _ = self.cards(device)
            cards, rows = self.card_texts(body), self.status_rows()
            seen[:] = [cards, rows]
            return set(cards) == {"", *accounts} and all(
                [cards[who].get(name) for name in ("used", "limit", "left")] == rows[who][:3] for who in cards)
        self.assertTrue(harness.wait_until(shown_as_status_says, 20), seen)
        cards, rows = seen
        self.assertEqual(rows["anna"], ["0 min", "2 h", "2 h", "running"])
        for account in accounts:
            with self.subTest(account):
                code, said = self.verb("status", "--account", account)
                self.assertEqual(code, 0, said)
                self.assertTrue(cards[account]["words"], cards)
                self.assertTrue(said.splitlines()[0].endswith(cards[account]["words"]), (said, cards[account]))
        _, csrf = self.cards(device)

        # A rules text with a typo on line 4 is refused whole, the line
        # named, and nothing changes; a good one is saved and in force.
        def post_rules(text):
            return self.request("POST", "/rules", {"text": text, "csrf": csrf}, cookie=device)

        status, _, body = post_rules("[account anna]\nlimit all 2h\n[account ben]\nlimit all 45x\n")
        self.assertEqual(status, 400, body)
        self.assertRegex(body, r"line 4\b")
        self.assertEqual(self.parent.read("rules.txt"), rules.encode())

        saved = "[account anna]\nlimit all 90m\n[account ben]\nlimit all 45m\n"
        status, _, body = post_rules(saved)
        self.assertIn(status, (200, 303), body)
        self.assertEqual(self.parent.read("rules.txt"), saved.encode())
        # In force when the page answered (the guard keeps it: rules says
        # so); the account's own status follows within the channel's 2 s.
        code, said = self.verb("rules", "--account", "anna")
        self.assertEqual(code, 0, said)
        self.assertRegex(said, r"\nMonday +1 h 30 min +any hour\n")
        self.assertTrue(harness.wait_until(lambda: self.status_rows()["anna"][1] == "1 h 30 min", 5), self.status_rows())
        self.assertEqual(self.card_texts(self.cards(device)[0])["anna"]["limit"], "1 h 30 min")

    def test_in_chromium_a_phone_pairs_sees_the_cards_and_grants(self):
        missing = missing_browser(NODE_MODULES, CHROMIUM)
        if missing:
            self.skipTest(missing)
        self.parent.write("accounts.txt", "anna\r\n")
        self.parent.write("rules.txt", "[account anna]\r\nlimit all 2h\r\n")
        self.start_guard()
        code_text = self.pairing_code(self.turn_on())
        browser = Browser(NODE_MODULES, CHROMIUM)
        self.addCleanup(browser.close)

        # The printed link names the computer on port 8427; the test's
        # service listens on loopback, on a port of its own.
        browser("open", name="phone", javascript=True)
        shown = browser("goto", name="phone", url=f"https://{self.host}/pair?code={urllib.parse.quote(code_text)}")
        self.assertEqual(shown["status"], 200, shown["text"])
        browser("fill", name="phone", selector="input[name=name]", value="Mum's phone")
        shown = browser("click", name="phone", selector="form[action='/pair'] button")
        self.assertEqual((shown["status"], urllib.parse.urlsplit(shown["url"]).path), (200, "/"), shown["text"])
        cookies = {cookie["name"]: cookie for cookie in browser("cookies", name="phone")["cookies"]}
        device = cookies["daylimit_device"]
        self.assertEqual((device["httpOnly"], device["secure"], device["sameSite"]), (True, True, "Strict"))

        for account in ("", "anna"):
            selector = f"section.card[data-account='{account}']"
            self.assertEqual(browser("count", name="phone", selector=selector)["count"], 1, shown["html"])
        self.assertIn("today 0 min of 2 h, 2 h left", shown["text"])

        # +30 min for the computer: in the guard's status when the page
        # comes back, and on the card it shows.
        shown = browser("click", name="phone",
                        selector="section.card[data-account=''] form[action='/grant']:has(input[value='30m']) button")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertEqual(self.status().get("extra"), "1800", self.log())
        self.assertRegex(shown["text"], r" \+ 30 min\b")
        self.assertEqual(browser("dialogs", name="phone")["dialogs"], [])


if __name__ == "__main__":
    unittest.main()
