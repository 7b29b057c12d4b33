"""The test's end of browser_driver.mjs (Debian's chromium under
playwright-core), for the page's browser tests on Linux and under Wine:
one JSON request a line, one answer a line."""
import json
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def missing_browser(node_modules, chromium):
    """Why the browser cannot be driven here, or None when it can."""
    for path, what in ((os.path.join(node_modules, "playwright-core"), "playwright-core (scripts/setup.sh)"),
                       (os.path.join(node_modules, "jsqr"), "jsqr (scripts/setup.sh)"),
                       (chromium, "chromium")):
        if not os.path.exists(path):
            return f"no {what} at {path}"
    # playwright-core names the Node.js it needs (1.66: 20 or later;
    # Debian 12's own is 18).
    with open(os.path.join(node_modules, "playwright-core", "package.json"), encoding="utf-8") as package:
        needed = json.load(package).get("engines", {}).get("node", "")
    node = subprocess.run(["node", "-p", "process.versions.node"], capture_output=True, text=True)
    need, have = re.search(r"\d+", needed or "0"), re.match(r"\d+", node.stdout.strip())
    if node.returncode != 0 or not have or int(have.group()) < int(need.group()):
        return f"playwright-core needs Node.js {needed}, this machine has {node.stdout.strip() or 'none'}"
    return None


class Browser:
    """browser_driver.mjs: one JSON request a line, one answer a line."""

    def __init__(self, node_modules, chromium):
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "browser_driver.mjs"), node_modules, chromium],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def __call__(self, action, **arguments):
        self.process.stdin.write(json.dumps({"do": action, **arguments}) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError(f"the browser driver ended at {action}")
        answer = json.loads(line)
        if not answer.pop("ok"):
            raise AssertionError(f"{action} {arguments}: {answer['error']}")
        return answer

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
