"""A child asks for more time under a real systemd: the .deb installed in a
booted Debian 12 container (test_package_under_systemd.py's), the guard in
its unit's sandbox making /run/daylimit/ask.sock itself, open to every user.
From a logind session of his own the child clicks the action of
daylimit-notify's warning (a stand-in notification service on his session
bus, notification_standin, sends ActionInvoked as a click does), runs
daylimit-guard ask, and sends a raw request that names another account;
each request reaches the guard's requests, the page's channel and the
parent's `requests` verb as the account of the process that sent it, and
the parent's yes is the child's time.

Usage: python3 tests/systemd/test_asks_under_systemd.py --probe P --standin S [unittest args]
"""
import argparse
import json
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_package_under_systemd as package  # noqa: E402

ASKING = "/run/daylimit/ask.sock"
WEB = "/run/daylimit/web.sock"
REQUESTS = package.STATE + "/requests.txt"
PROBE = "/usr/local/bin/channel_probe"
STANDIN = "/usr/local/bin/notification_standin"
SIBLING = "sibling"
TOOLS = argparse.Namespace()

# The child's desktop, as far as the notices go: a session bus of his own,
# the stand-in service on it that clicks "ask for 30 more minutes", and
# daylimit-notify as its autostart entry starts it. Prints the service's
# record once it holds the warning and the guard's reply (or at the bound).
SESSION = r"""
set -u
folder=$(mktemp -d)
cat > "$folder/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:path=$folder/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$folder/bus.conf" --fork --print-pid=1 > "$folder/bus.pid"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/bus"
{standin} "$folder/calls" --click ask-30m &
service=$!
tries=0
until [ -e "$folder/calls.ready" ] || [ $tries -ge 100 ]; do sleep 0.1; tries=$((tries + 1)); done
LC_ALL=C.UTF-8 daylimit-notify &
notifier=$!
tries=0
until [ "$(cat "$folder/calls" 2>/dev/null | wc -l)" -ge 2 ] || [ $tries -ge 300 ]; do sleep 0.1; tries=$((tries + 1)); done
cat "$folder/calls" 2>/dev/null
kill $notifier $service $(cat "$folder/bus.pid")
"""


class AsksUnderSystemd(package.Booted):
    name = "asks"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.install()
            for tool, inside in ((TOOLS.probe, PROBE), (TOOLS.standin, STANDIN)):
                shutil.copy(tool, cls.box.path(inside))
                os.chmod(cls.box.path(inside), 0o755)
            cls.box.run(["useradd", "--create-home", "--shell", "/bin/sh", SIBLING])
        except BaseException:
            cls.box.remove()
            raise

    def requests(self):
        path = self.box.path(REQUESTS)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as source:
            return [json.loads(line) for line in source if line.strip()]

    def raw(self, user, socket, line):
        """One line on a socket as that user, through channel_probe: its exit
        code and output."""
        return self.box.status(["runuser", "-u", user, "--", PROBE, socket, "raw", line])

    def test_1_the_guard_makes_the_asking_socket_for_every_user(self):
        self.assertEqual(self.box.run(["stat", "-c", "%F %U %G %a", ASKING]).strip(), "socket root root 666",
                         self.evidence())
        self.assertNotIn("no asking channel", self.box.journal_text())

    def test_2_the_warnings_action_asks_for_the_child(self):
        # 15 min and 5 s left: the first warning some seconds on.
        self.limit_in(15 * 60 + 5)
        code, out = self.as_child(SESSION.replace("{standin}", STANDIN), seat=True)
        self.assertEqual(code, 0, out)
        calls = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        self.assertGreaterEqual(len(calls), 2, out + self.evidence())
        self.assertEqual(calls[0]["actions"],
                         ["ask-15m", "Ask for 15 more minutes", "ask-30m", "Ask for 30 more minutes"])
        self.assertIn("30 min", calls[1]["body"])
        self.assertEqual(calls[1]["actions"], [])
        requests = self.requests()
        self.assertEqual([(request["asker"], request["seconds"], request["state"]) for request in requests],
                         [(package.CHILD, 1800, "open")], self.evidence())

    def test_3_a_request_naming_another_is_the_senders(self):
        # The child names his sibling and root: his own request is still open,
        # so the guard refuses it as his second.
        named = json.dumps({"call": "ask", "amount": "20m", "words": "from root", "account": "root", "asker": "root",
                            "limit": ""})
        code, out = self.raw(package.CHILD, ASKING, named)
        self.assertEqual(code, 0, out)
        self.assertFalse(json.loads(out)["done"], out)
        code, out = self.as_child(f"daylimit-guard ask 10m please", seat=True)
        self.assertEqual(code, 1, out)
        # The sibling, naming the child, asks as himself.
        code, out = self.raw(SIBLING, ASKING, named.replace('"root"', f'"{package.CHILD}"'))
        self.assertEqual(code, 0, out)
        self.assertTrue(json.loads(out)["done"], out)
        self.assertEqual([request["asker"] for request in self.requests()], [package.CHILD, SIBLING])
        # The page's channel lists them by the same names, newest first.
        code, out = self.raw("daylimit-web", WEB, json.dumps({"call": "requests"}))
        self.assertEqual(code, 0, out + self.evidence())
        listed = json.loads(out)["requests"]
        self.assertEqual([(request["asker"], request["words"]) for request in listed],
                         [(SIBLING, "from root"), (package.CHILD, "")])
        # And the parent's verb names them so.
        said = self.box.run(["env", "LC_ALL=C.UTF-8", "daylimit-guard", "requests"])
        self.assertIn(f"request 1: {package.CHILD} asks for 30 min", said)
        self.assertIn(f"request 2: {SIBLING} asks for 20 min", said)

    def test_4_the_asking_socket_answers_nothing_but_ask(self):
        for line in (json.dumps({"call": "grant", "account": "", "amount": "2h"}),
                     json.dumps({"call": "requests"}),
                     json.dumps({"call": "answer_request", "id": 1, "answer": "yes", "amount": "", "chinese": False})):
            with self.subTest(line):
                code, out = self.raw(package.CHILD, ASKING, line)
                self.assertEqual(code, 0, out)
                self.assertEqual(list(json.loads(out)), ["error"], out)
        self.assertFalse(os.path.exists(self.box.path(package.STATE + "/grant.txt")))
        self.assertEqual([request["state"] for request in self.requests()], ["open", "open"])

    def test_5_the_parents_yes_is_the_childs_time(self):
        code, out = self.box.status(["env", "LC_ALL=C.UTF-8", "daylimit-guard", "requests", "answer", "1", "yes"])
        self.assertEqual(code, 0, out + self.evidence())
        self.assertEqual([(request["asker"], request["state"], request["granted"]) for request in self.requests()],
                         [(package.CHILD, "yes", 1800), (SIBLING, "open", 0)])
        code, out = self.as_child("daylimit-guard status", seat=True)
        self.assertEqual(code, 0, out)
        self.assertIn("+ 30 min extra", out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--standin", required=True)
    _, rest = parser.parse_known_args(namespace=TOOLS)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
