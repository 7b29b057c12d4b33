"""The parent's page in a real browser, end to end on loopback.

A real guard runs as root in a folder of the test's own (as in
test_guard_linux.py: a test build whose shutdown tool and systemctl are
stand-ins that only write down what they were asked), with rules for two
real accounts made for the run and one whose name is a script. `web on`
makes the page's certificate, `web pair` prints the link; a real
daylimit-web serves the page over HTTPS on 127.0.0.1 through the guard's
channel, and Debian's chromium, headless and phone-sized, driven by
playwright-core (browser_driver.mjs), does what a parent does: pairs from
the printed link, sees the computer and the accounts, gives 30 minutes,
saves rules with a typo and then good ones, revokes its own phone. Then
what a child on the same network would try, each refused: a form posted
from a page of another origin, a wrong Host, a guessed code, a token kept
after its revoke, a script in an account's name. Once more without
JavaScript. And a child's request for more time: his `ask`, run as his
own account, on the open page with his words as text, the parent's "yes"
as a grant, and his notice of it.

Usage: test_web_browser.py --guard G --guard-standin S --systemctl-standin SC --web W --node-modules DIR
       --chromium C
       [--screenshot PNG] [--request-screenshot PNG] [unittest args]
"""
import argparse
import datetime
import hashlib
import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import shutil
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "guard"))
import harness  # noqa: E402
import test_guard_linux as guard_test  # noqa: E402  (sets TZ to an evening zone for the whole run)
from browser_client import Browser, missing_browser  # noqa: E402

TOOLS = argparse.Namespace()
SCRIPT_NAME = "<script>alert(1)</script>"


class Account:
    """A real account for the rules to limit, made for the run."""

    def __init__(self, letter):
        self.name = f"dlweb{letter}{os.getpid()}"
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", self.name], check=True)

    def remove(self):
        subprocess.run(["userdel", self.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def unverified():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class WebBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.refuse_unless_standin(TOOLS.guard, TOOLS.guard_standin)
        # Nor may it switch this machine's services.
        with open(TOOLS.guard, "rb") as binary:
            body = binary.read()
        if TOOLS.systemctl_standin.encode() not in body or b"/bin/systemctl\0" in body:
            raise SystemExit(f"{TOOLS.guard} is not built with the stand-in systemctl; not running it")
        if os.geteuid() != 0:
            raise unittest.SkipTest("the guard runs as root and the test makes accounts")
        missing = missing_browser(TOOLS.node_modules, TOOLS.chromium)
        if missing:
            raise unittest.SkipTest(missing)
        guard_test.TOOLS.guard = TOOLS.guard
        cls.accounts = [Account("a"), Account("b")]
        for account in cls.accounts:
            cls.addClassCleanup(account.remove)
        cls.browser = Browser(TOOLS.node_modules, TOOLS.chromium)
        cls.addClassCleanup(cls.browser.close)

    def setUp(self):
        self.system = guard_test.System()
        self.addCleanup(self.system.remove)
        total, _ = guard_test.guard_total_now()
        # Nothing ends during the test, nor today's end after midnight.
        self.system.write_conf(total + 3600)
        self.rules = os.path.join(self.system.conf_folder, "rules.txt")
        a, b = (account.name for account in self.accounts)
        self.write_rules(f"[account {a}]\nlimit all 2h\n[account {b}]\nlimit all 1h\n[account {SCRIPT_NAME}]\nlimit all 1h\n")
        self.guard = guard_test.Guard(self.system)
        self.addCleanup(self.guard.close)
        self.assertTrue(harness.wait_until(lambda: self.guard.status().get("running") == "yes", 10), self.guard.log())
        self.port = free_port()
        self.origin = f"https://127.0.0.1:{self.port}"
        self.certificate_folder = os.path.join(self.system.conf_folder, "web")

    @staticmethod
    def read(path, mode="r"):
        with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8", "errors": "replace"})) as source:
            return source.read()

    def write_rules(self, text):
        with open(self.rules, "w", encoding="utf-8") as rules:
            rules.write(text)

    def verb(self, *arguments):
        """The guard's verb as the parent (root) runs it, in the folder where
        the stand-ins write; its exit code and output."""
        done = subprocess.run(
            [TOOLS.guard, *arguments, "--conf", self.system.conf, "--state-dir", self.system.state,
             "--public-dir", self.system.public],
            cwd=self.system.requests_folder, capture_output=True, text=True,
            env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": os.environ["TZ"]})
        return done.returncode, done.stdout + done.stderr

    def systemctl_requests(self):
        path = os.path.join(self.system.requests_folder, "systemctl-requests.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as requests:
            return requests.read().splitlines()

    def turn_on(self):
        code, said = self.verb("web", "on")
        self.assertEqual(code, 0, said)
        self.assertIn("enable|--now|daylimit-web.socket", self.systemctl_requests())
        log = tempfile.NamedTemporaryFile(prefix="daylimit-web-log-", delete=False)
        self.addCleanup(os.unlink, log.name)
        web = subprocess.Popen(
            [TOOLS.web, "--listen", f"127.0.0.1:{self.port}", "--channel", os.path.join(self.system.public, "web.sock"),
             "--cert-folder", self.certificate_folder],
            stdout=subprocess.DEVNULL, stderr=log, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
        self.addCleanup(harness.stop_process, web)
        self.web_log = log.name

        def listening():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", self.port)) == 0
        self.assertTrue(harness.wait_until(listening, 10), self.read(log.name))
        return said

    def pair_link(self):
        """web pair's link, moved to where the test's server listens, and
        what else it printed."""
        code, said = self.verb("web", "pair")
        self.assertEqual(code, 0, said)
        links = [line for line in said.splitlines() if line.startswith("https://")]
        self.assertEqual(len(links), 1, said)
        printed = urllib.parse.urlsplit(links[0])
        self.assertEqual((printed.port, printed.path), (8427, "/pair"), links[0])
        return f"{self.origin}/pair?{printed.query}", links[0], said

    def raw(self, method, path, headers, body=None):
        """A request as a program other than a browser sends it."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=unverified(), timeout=15)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers.items():
            connection.putheader(name, value)
        if body is not None:
            connection.putheader("Content-Type", "application/x-www-form-urlencoded")
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders(body.encode() if body is not None else None)
        response = connection.getresponse()
        answer = response.status, response.read().decode("utf-8", "replace")
        connection.close()
        return answer

    def host(self):
        return f"127.0.0.1:{self.port}"

    def status(self, *arguments):
        """What `status` says: the parent's table, or one account's words."""
        code, said = self.verb("status", *arguments)
        return said

    def computer_row(self):
        """The computer's row of the parent's status table."""
        rows = [line for line in self.status().splitlines() if line.startswith("computer ")]
        return rows[0] if rows else self.status()

    def pair_in(self, name, javascript, phone):
        """A browser context that pairs from a fresh link; the cards page."""
        self.browser("open", name=name, javascript=javascript)
        link, _, _ = self.pair_link()
        shown = self.browser("goto", name=name, url=link)
        self.assertEqual(shown["status"], 200, shown["text"])
        self.browser("fill", name=name, selector="input[name=name]", value=phone)
        shown = self.browser("click", name=name, selector="form[action='/pair'] button")
        self.assertEqual((shown["status"], urllib.parse.urlsplit(shown["url"]).path), (200, "/"), shown["text"])
        return shown

    @staticmethod
    def card(account):
        return f"section.card[data-account='{account}']"

    @staticmethod
    def csrf(html):
        found = re.search(r'name="csrf"[^>]*value="([^"]+)"', html) or re.search(r'value="([^"]+)"[^>]*name="csrf"', html)
        return found.group(1)

    def test_a_parent_pairs_grants_saves_rules_and_revokes_and_a_child_gets_nothing(self):
        a, b = (account.name for account in self.accounts)
        said_on = self.turn_on()

        # The link and its QR code are one, and the fingerprint beside them
        # is the certificate the server shows.
        link, printed, said = self.pair_link()
        qr = "\n".join(line for line in said.splitlines() if line and set(line) <= set("\u2588\u2580\u2584 "))
        self.assertEqual(self.browser("qr", text=qr)["data"], printed)
        self.assertIn("valid 10 minutes, once", said)
        der = ssl.PEM_cert_to_DER_cert(ssl.get_server_certificate(("127.0.0.1", self.port)))
        fingerprint = ":".join(f"{byte:02X}" for byte in hashlib.sha256(der).digest())
        self.assertIn(f"certificate SHA-256 fingerprint: {fingerprint}", said)
        self.assertIn(fingerprint, said_on)

        # Pairing: the name, then the cards, with the device's cookie.
        self.browser("open", name="phone", javascript=True)
        shown = self.browser("goto", name="phone", url=link)
        self.assertEqual(shown["status"], 200, shown["text"])
        self.browser("fill", name="phone", selector="input[name=name]", value="Mum's phone")
        shown = self.browser("click", name="phone", selector="form[action='/pair'] button")
        self.assertEqual((shown["status"], urllib.parse.urlsplit(shown["url"]).path), (200, "/"), shown["text"])
        cookies = {cookie["name"]: cookie for cookie in self.browser("cookies", name="phone")["cookies"]}
        device = cookies["daylimit_device"]
        self.assertEqual((device["httpOnly"], device["secure"], device["sameSite"]), (True, True, "Strict"))
        token = device["value"]

        # The computer and every limited account, the script's name as text.
        for account in ("", a, b):
            self.assertEqual(self.browser("count", name="phone", selector=self.card(account))["count"], 1, account)
        self.assertIn(SCRIPT_NAME, shown["text"])
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", shown["html"])
        self.assertNotIn(SCRIPT_NAME, shown["html"])
        self.assertEqual(self.browser("dialogs", name="phone")["dialogs"], [])
        csrf = self.csrf(shown["html"])

        # +30 min for the computer: the page answers once the guard's own
        # status has it (the channel waits for that, 2 s at most), so the
        # status says so at once, with no wait here.
        shown = self.browser("click", name="phone",
                             selector=self.card("") + " form[action='/grant']:has(input[value='30m']) button")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertRegex(self.computer_row(), r" \+ 30 min ", self.guard.log())
        print(f"measured: +30 min clicked to the page that shows it: {shown['elapsed'] / 1000:.2f} s", file=sys.stderr)
        if TOOLS.screenshot:
            self.browser("screenshot", name="phone", path=TOOLS.screenshot)

        # A grant from the terminal reaches the open page by itself: its
        # script reads /api/status every 5 s (the page's kRefreshSeconds),
        # and the guard takes a grant within 2 s.
        code, said = self.verb("grant", "15m")
        self.assertEqual(code, 0, said)
        refreshed = self.browser("waitText", name="phone", selector=self.card("") + " [data-field=words]",
                                 pattern=r"\+ 45 min", timeout=(2 * 5 + 2) * 1000)
        self.assertTrue(refreshed["sameDocument"], "the page was loaded again, not refreshed by its script")
        print(f"measured: a terminal's grant on the open page after {refreshed['elapsed'] / 1000:.1f} s", file=sys.stderr)

        # The same figures as JSON for the paired device, and the history
        # with its chart and as CSV.
        cookie = {"Cookie": f"daylimit_device={token}"}
        status, body = self.raw("GET", "/api/status", {"Host": self.host(), **cookie})
        self.assertEqual(status, 200, body)
        limits = {limit["account"]: limit for limit in json.loads(body)["limits"]}
        self.assertEqual(set(limits), {"", a, b, SCRIPT_NAME})
        self.assertEqual(limits[""]["extra"], 45 * 60)
        shown = self.browser("goto", name="phone", url=f"{self.origin}/history")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertEqual(self.browser("count", name="phone", selector="figure svg")["count"], 1, shown["html"])
        status, body = self.raw("GET", "/history.csv", {"Host": self.host(), **cookie})
        self.assertEqual(status, 200, body)
        self.assertEqual(body.splitlines()[0], "date,total_seconds,limit_seconds,extra_seconds,requests")  # history --csv's
        today = [line for line in body.splitlines()[1:] if line.startswith(datetime.date.today().isoformat() + ",")]
        self.assertEqual(len(today), 1, body)

        # Rules with a typo on line 4: refused whole, the line named, the
        # file as it was; then good ones, in force at once.
        before = self.read(self.rules, "rb")
        shown = self.browser("goto", name="phone", url=f"{self.origin}/rules")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.browser("fill", name="phone", selector="textarea[name=text]",
                     value=f"[account {a}]\nlimit all 2h\n[account {b}]\nlimit all 45x\n")
        shown = self.browser("click", name="phone", selector="form[action='/rules'] button")
        self.assertEqual(shown["status"], 400, shown["text"])
        self.assertRegex(shown["text"], r"line 4\b")
        self.assertEqual(self.read(self.rules, "rb"), before)
        self.browser("fill", name="phone", selector="textarea[name=text]",
                     value=f"[account {a}]\nlimit all 2h\n[account {b}]\nlimit all 45m\n")
        shown = self.browser("click", name="phone", selector="form[action='/rules'] button")
        self.assertEqual(shown["status"], 200, shown["text"])
        # NOTE: the page answers once the guard keeps the new rules
        # (rules-in-force.txt); the account's own status may come a moment
        # after it (seen once in four runs), within the channel's 2 s.
        self.assertTrue(harness.wait_until(lambda: " of 45 min" in self.status("--account", b), 2),
                        self.status("--account", b) + self.guard.log())

        # A child's page that the parent is made to open posts a form to
        # the page: no cookie goes with it (SameSite), and no Origin of the
        # page's own. Nothing changes.
        forged = self.browser("forge", name="phone", target=f"{self.origin}/grant", html=(
            f"<form id=f method=post action='{self.origin}/grant'><input name=account value=''>"
            f"<input name=amount value='1h'><input name=csrf value='{csrf}'></form>"
            "<script>document.getElementById('f').submit()</script>"))
        self.assertIn(forged["posted"], (401, 403), forged["text"])
        # With the cookie and the csrf but from another origin: refused too.
        status, _ = self.raw("POST", "/grant", {"Host": self.host(), "Origin": "https://evil.example", **cookie},
                             f"account=&amount=1h&csrf={csrf}")
        self.assertEqual(status, 403)
        # DNS rebinding: a name of the child's that points here.
        for host in ("evil.example", f"evil.example:{self.port}", "192.0.2.1:8427"):
            status, _ = self.raw("GET", "/", {"Host": host, **cookie})
            self.assertIn(status, (400, 421), host)
        self.assertRegex(self.computer_row(), r" \+ 45 min ")

        # Guessing a code: four wrong ones are refused, the fifth closes
        # the pairing, and then the right one is refused as well.
        _, printed, _ = self.pair_link()
        right = urllib.parse.parse_qs(urllib.parse.urlsplit(printed).query)["code"][0]
        for guess in range(5):
            wrong = ("22222222" + str(guess + 2) * 2)[:len(right)]
            self.assertNotEqual(wrong, right)
            status, _ = self.raw("POST", "/pair", {"Host": self.host(), "Origin": self.origin},
                                 f"code={wrong}&name=guess")
            self.assertEqual(status, 403 if guess < 4 else 429, guess)
        status, _ = self.raw("POST", "/pair", {"Host": self.host(), "Origin": self.origin}, f"code={right}&name=late")
        self.assertEqual(status, 429)

        # The parent revokes this phone on the page: its next request, and
        # the same token from anywhere else, is refused.
        shown = self.browser("goto", name="phone", url=f"{self.origin}/devices")
        self.assertIn("Mum's phone", shown["text"])
        shown = self.browser("click", name="phone", selector="form[action='/revoke'] button")
        shown = self.browser("goto", name="phone", url=f"{self.origin}/")
        self.assertEqual(shown["status"], 401, shown["text"])
        status, _ = self.raw("GET", "/api/status", {"Host": self.host(), **cookie})
        self.assertEqual(status, 401)
        code, said = self.verb("web", "devices")
        self.assertEqual((code, said), (0, "no phone is paired (daylimit-guard web pair pairs one)\n"))

        # Nothing the server logged holds the token or a code.
        log = self.read(self.web_log)
        self.assertNotIn(token, log)
        self.assertNotIn(right, log)

    def test_without_javascript_the_forms_alone_pair_and_give_time_and_off_ends_it(self):
        a, _ = (account.name for account in self.accounts)
        self.turn_on()
        shown = self.pair_in("plain", javascript=False, phone="Dad's phone")
        self.assertEqual(self.browser("count", name="plain", selector=self.card(a))["count"], 1)
        shown = self.browser("click", name="plain",
                             selector=self.card(a) + " form[action='/grant']:has(input[value='-15m']) button")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertIn("- 15 min extra", self.status("--account", a), self.guard.log())

        # A child's request, answered by the forms alone: "yes" with another
        # amount typed in.
        code, said = self.as_child(a, "ask", "45m")
        if code == 2 and "unknown verb ask" in said:
            self.skipTest("this build's guard has no ask verb")
        self.assertEqual(code, 0, said)
        shown = self.browser("goto", name="plain", url=f"{self.origin}/")
        self.assertIn(f"{a} asks for 45 min", shown["text"])
        self.browser("fill", name="plain", selector=self.card(a) + " form.yes input[name=amount]", value="20m")
        shown = self.browser("click", name="plain", selector=self.card(a) + " form.yes button")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertIn("yes: 20 min", shown["text"])
        self.assertIn("+ 5 min extra", self.status("--account", a), self.guard.log())

        # Off: the service is stopped and a code given out is void.
        _, printed, _ = self.pair_link()
        code, said = self.verb("web", "off")
        self.assertEqual(code, 0, said)
        self.assertEqual(self.systemctl_requests()[-2:],
                         ["disable|--now|daylimit-web.socket", "stop|daylimit-web.service"])
        right = urllib.parse.parse_qs(urllib.parse.urlsplit(printed).query)["code"][0]
        status, _ = self.raw("POST", "/pair", {"Host": self.host(), "Origin": self.origin}, f"code={right}&name=late")
        self.assertEqual(status, 429)
        code, said = self.verb("web", "status")
        self.assertEqual(code, 0, said)
        self.assertIn("the parent's page: off", said)
        self.assertIn("paired phones: 1", said)

    def as_child(self, account, *arguments):
        """The guard's verb run as the child's own account, from a copy he
        may run, in a bare English environment: its exit code and output."""
        copy = os.path.join(self.system.bin, "daylimit-guard")
        if not os.path.exists(copy):
            shutil.copy(TOOLS.guard, copy)
        done = subprocess.run(
            ["runuser", "-u", account, "--", "env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8",
             f"TZ={os.environ['TZ']}", copy, *arguments, "--conf", self.system.conf, "--state-dir", self.system.state,
             "--public-dir", self.system.public],
            cwd="/", capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def as_child_python(self, account, program):
        """A Python program of the child's, run as his account."""
        done = subprocess.run(["runuser", "-u", account, "--", "env", "-i", "PATH=/usr/bin:/bin", "python3", "-c",
                               program], cwd="/", capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def notice_of(self, account):
        """The account's published notice as its key=value pairs; {} for none."""
        path = os.path.join(self.system.public, f"notice-{account}")
        if not os.path.exists(path):
            return {}
        pairs = (line.split("=", 1) for line in self.read(path).splitlines() if "=" in line)
        return {key.strip(): value.strip() for key, value in pairs}

    def test_a_childs_request_reaches_the_page_and_a_yes_gives_him_the_time(self):
        a, b = (account.name for account in self.accounts)
        self.turn_on()
        self.pair_in("parent", javascript=True, phone="Mum's phone")
        card = self.card(a)

        # The child asks from his own account, with a script in his words.
        words = f"{SCRIPT_NAME} the castle is nearly done"
        asked = time.monotonic()
        code, said = self.as_child(a, "ask", "30m", *words.split(" "))
        if code == 2 and "unknown verb ask" in said:
            self.skipTest("this build's guard has no ask verb")
        self.assertEqual(code, 0, said + self.guard.log())
        self.assertIn("30 min", said)
        shown = self.browser("goto", name="parent", url=f"{self.origin}/")
        elapsed = time.monotonic() - asked
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertEqual(self.browser("count", name="parent", selector=f"{card} .request")["count"], 1, shown["html"])
        self.assertEqual(self.browser("count", name="parent", selector=f"{self.card(b)} .request")["count"], 0)
        self.assertEqual(self.browser("count", name="parent", selector=f"{self.card('')} .request")["count"], 0)
        self.assertLess(elapsed, 2.0, "the child's ask to the page that shows it")
        print(f"measured: the child's ask to the page that shows it: {elapsed:.2f} s", file=sys.stderr)
        self.assertIn(f"{a} asks for 30 min", shown["text"])
        self.assertIn(words, shown["text"])
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt; the castle is nearly done", shown["html"])
        self.assertNotIn(f"{SCRIPT_NAME} the castle", shown["html"])
        self.assertEqual(self.browser("dialogs", name="parent")["dialogs"], [])
        request_id = re.search(r'data-request="(\d+)"', shown["html"]).group(1)
        status_line = f"request {request_id}: {a} asks for 30 min ("
        self.assertIn(status_line, self.status())

        # Asking again while it is open, or past the caps, is refused; and a
        # request line of his own that names his brother as the asker is
        # taken as his (and so refused: his is open), never as his brother's.
        for arguments, why in ((("ask", "15m"), "your last request is still waiting for the parent's answer"),
                               (("ask", "3h"), "ask for at most 2 h at a time")):
            code, said = self.as_child(a, *arguments)
            self.assertNotEqual(code, 0, said)
            self.assertIn(why, said)
        claim = json.dumps({"call": "ask", "amount": "15m", "words": "from b", "chinese": False,
                            "asker": b, "account": b, "limit": b})
        code, said = self.as_child_python(a, (
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            f"s.connect({os.path.join(self.system.public, 'ask.sock')!r})\n"
            f"s.sendall({claim!r}.encode() + b'\\n')\n"
            "print(s.makefile().readline().strip())\n"))
        self.assertEqual(code, 0, said)
        self.assertFalse(json.loads(said).get("done"), said)
        # He cannot answer it himself: not with the verb, not by posting to the page.
        code, said = self.as_child(a, "requests", "answer", request_id, "yes")
        self.assertEqual(code, 4, said)  # refused: only root or an administrator may answer
        status, _ = self.raw("POST", "/answer", {"Host": self.host(), "Origin": self.origin},
                             f"id={request_id}&answer=yes&amount=2h&csrf=x")
        self.assertEqual(status, 401)
        shown = self.browser("goto", name="parent", url=f"{self.origin}/")
        self.assertEqual(self.browser("count", name="parent", selector="[data-request]")["count"], 1, shown["html"])
        if TOOLS.request_screenshot:
            self.browser("screenshot", name="parent", path=TOOLS.request_screenshot, selector=card)

        # A second request, of another child, reaches the open page by its
        # own refresh.
        asked = time.monotonic()
        code, said = self.as_child(b, "ask", "15m")
        self.assertEqual(code, 0, said)
        self.browser("waitText", name="parent", selector=f"{self.card(b)} .request .who",
                     pattern=f"{b} asks for 15 min", timeout=(2 * 5 + 2) * 1000)
        print(f"measured: a request on the open page, unreloaded by the parent, {time.monotonic() - asked:.1f} s "
              "after the ask", file=sys.stderr)

        # "Yes", with the amount asked: a grant on his limit, which status
        # says at once (the guard answers once its status has it).
        shown = self.browser("click", name="parent", selector=f"{card} form.yes button")
        self.assertEqual((shown["status"], urllib.parse.urlsplit(shown["url"]).path), (200, "/"), shown["text"])
        self.assertRegex(self.status("--account", a), r" \+ 30 min extra", self.guard.log())
        self.assertNotIn(status_line, self.status())
        self.assertEqual(self.browser("count", name="parent", selector=f"{card} .request")["count"], 0, shown["html"])
        self.assertIn("yes: 30 min", shown["text"])  # among the answered ones

        # He hears it: his own notice says yes, with the minutes given.
        self.assertTrue(harness.wait_until(lambda: self.notice_of(a).get("kind") == "yes", 5),
                        f"{self.notice_of(a)}\n{self.guard.log()}")
        self.assertEqual(self.notice_of(a).get("minutes"), "30")

        # A yes the guard refuses (past grant's caps) is said over the
        # cards at /answer; a request that comes then brings the cards back
        # by a GET of "/", never by posting that answer again.
        self.browser("fill", name="parent", selector=f"{self.card(b)} form.yes input[name=amount]", value="25h")
        shown = self.browser("click", name="parent", selector=f"{self.card(b)} form.yes button")
        self.assertEqual((shown["status"], urllib.parse.urlsplit(shown["url"]).path), (400, "/answer"), shown["text"])
        code, said = self.as_child(a, "ask", "10m")
        self.assertEqual(code, 0, said)
        refreshed = self.browser("waitText", name="parent", selector=f"{card} .request .who",
                                 pattern=f"{a} asks for 10 min", timeout=(2 * 5 + 2) * 1000)
        self.assertEqual(urllib.parse.urlsplit(refreshed["url"]).path, "/")
        self.assertEqual(self.browser("count", name="parent", selector=f"{self.card(b)} .request")["count"], 1)

        # "No" to his brother; the history keeps both, and the CSV their answers.
        shown = self.browser("click", name="parent", selector=f"{self.card(b)} form.no button")
        self.assertEqual(shown["status"], 200, shown["text"])
        self.assertTrue(harness.wait_until(lambda: self.notice_of(b).get("kind") == "no", 5), self.guard.log())
        shown = self.browser("goto", name="parent", url=f"{self.origin}/history?account={a}")
        self.assertIn(words, shown["text"])
        code, said = self.verb("history", "--csv", "--days", "1", "--account", a)
        self.assertEqual(code, 0, said)
        self.assertRegex(said.splitlines()[1], r",\d\d:\d\d 30m yes 30m; \d\d:\d\d 10m open$")
        self.assertNotIn("castle", said)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--guard", "--guard-standin", "--systemctl-standin", "--web", "--node-modules", "--chromium"):
        parser.add_argument(option, required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--request-screenshot")
    options, rest = parser.parse_known_args()
    vars(TOOLS).update({name: os.path.abspath(value) if value else value for name, value in vars(options).items()})
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
