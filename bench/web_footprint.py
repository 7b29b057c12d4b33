"""The parent's page's costs, printed (never checked against a number):

- daylimit-web's size, as built and stripped;
- its memory: at start, and after serving the page to a paired browser
  (the cards of the computer's day over the guard's channel, the
  stylesheet, the script and /api/status), peak and after;
- its wake-ups and CPU while nobody asks (it waits in epoll);
- the guard's wake-ups per minute with its channel listening, thread by
  thread: the channel's thread waits in accept and adds none.

The guard and daylimit-web are build/bench's copies; the guard's shutdown
tool does not exist, and its limit is never reached. Both run in a
temporary folder, the server on 127.0.0.1 only.

Usage: web_footprint.py --web W --guard G --setup S [--seconds N] [--requests N]
"""
import argparse
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import footprint  # noqa: E402

# x86_64 system call numbers, as /proc/PID/task/TID/syscall shows a
# thread blocked in one.
SYSCALLS = {"7": "poll", "232": "epoll_wait", "281": "epoll_pwait", "288": "accept4", "43": "accept",
            "202": "futex", "230": "clock_nanosleep", "35": "nanosleep", "0": "read", "271": "ppoll", "270": "pselect6"}


def wait_for(check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.02)
    return None


def read(path):
    try:
        with open(path, errors="replace") as source:
            return source.read()
    except OSError:
        return ""


def threads(pid):
    """{tid: (name, voluntary switches, blocked in)} of the live threads."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        task = f"/proc/{pid}/task/{tid}"
        fields = footprint.status_fields(f"{task}/status")
        call = read(f"{task}/syscall").split(" ", 1)[0]
        found[tid] = (read(f"{task}/comm").strip(), fields.get("voluntary_ctxt_switches", 0), SYSCALLS.get(call, call))
    return found


def kb(pid, field):
    return footprint.status_fields(f"/proc/{pid}/status").get(field, 0) // 1024


class Browser:
    """A paired browser's requests, keep-alive over one TLS connection
    until the server closes it, then a new one."""

    def __init__(self, port):
        self.port = port
        self.context = ssl.create_default_context()
        self.context.check_hostname = False
        self.context.verify_mode = ssl.CERT_NONE
        self.connection = None
        self.cookie = ""
        self.handshakes = 0

    def request(self, method, path, body=b"", headers=None):
        host = f"localhost:{self.port}"
        lines = [f"{method} {path} HTTP/1.1", f"Host: {host}", f"Origin: https://{host}"]
        if self.cookie:
            lines.append(f"Cookie: {self.cookie}")
        if body:
            lines += ["Content-Type: application/x-www-form-urlencoded", f"Content-Length: {len(body)}"]
        lines += headers or []
        data = ("\r\n".join(lines) + "\r\n\r\n").encode() + body
        for _ in range(2):
            if self.connection is None:
                raw = socket.create_connection(("127.0.0.1", self.port), timeout=30)
                self.connection = self.context.wrap_socket(raw, server_hostname="localhost")
                self.handshakes += 1
            try:
                self.connection.sendall(data)
                answer = self.read()
                if answer is not None:
                    return answer
            except (OSError, ssl.SSLError):
                pass
            self.connection.close()
            self.connection = None
        raise RuntimeError(f"no answer to {method} {path}")

    def read(self):
        data = b""
        while True:
            head, found, body = data.partition(b"\r\n\r\n")
            if found:
                length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                if length and len(body) >= int(length.group(1)):
                    if re.search(rb"(?im)^connection:\s*close", head):
                        self.connection.close()
                        self.connection = None
                    return head.decode("latin-1"), body[:int(length.group(1))]
            chunk = self.connection.recv(65536)
            if not chunk:
                return None
            data += chunk


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--requests", type=int, default=200)
    options = parser.parse_args()
    # NOTE: not footprint.refuse_real_shutdown: the guard now names
    # systemctl for its web on and off, which this never runs. Its power-off
    # goes through the shutdown tool, which must not exist.
    with open(options.guard, "rb") as program:
        content = program.read()
    for tool in (b"/sbin/shutdown", b"/sbin/poweroff", b"/sbin/halt"):
        if tool in content:
            sys.exit(f"web_footprint: {options.guard} names {tool.decode()}; only a build with a stand-in is started")

    folder = tempfile.mkdtemp(prefix="daylimit-bench-web-")
    processes = []
    try:
        with open(os.path.join(folder, "conf.dat"), "wb") as conf:
            conf.write(b"LIMIT2147483647\r\n")
        open(os.path.join(folder, "record.txt"), "wb").close()
        guard_log = open(os.path.join(folder, "guard.log"), "w")
        public = os.path.join(folder, "public")
        guard = subprocess.Popen([options.guard, "--foreground", "--conf", os.path.join(folder, "conf.dat"),
                                  "--state-dir", folder, "--public-dir", public], stdout=guard_log, stderr=guard_log)
        processes.append(guard)
        channel = os.path.join(public, "web.sock")
        if not wait_for(lambda: os.path.exists(channel), 10):
            raise RuntimeError("the guard opened no channel: " + read(guard_log.name))
        certificates = os.path.join(folder, "web")
        subprocess.run([options.setup, "certificate", certificates], check=True, stdout=subprocess.DEVNULL)
        web_log = open(os.path.join(folder, "web.log"), "w")
        web = subprocess.Popen([options.web, "--listen", "127.0.0.1:0", "--channel", channel, "--cert-folder",
                                certificates, "--idle-seconds", "0"], stdout=web_log, stderr=web_log)
        processes.append(web)
        served = wait_for(lambda: re.search(r"serving on port (\d+)", read(web_log.name)), 10)
        if not served:
            raise RuntimeError("daylimit-web did not start: " + read(web_log.name))
        port = int(served.group(1))

        stripped = os.path.join(folder, "daylimit-web.stripped")
        subprocess.run(["strip", "-o", stripped, options.web], check=True)
        started_rss, started_uss = kb(web.pid, "VmRSS"), footprint.uss(web.pid) // 1024

        browser = Browser(port)
        code = subprocess.run([options.setup, "pair", folder], check=True, capture_output=True, text=True).stdout.strip()
        head, _ = browser.request("POST", "/pair", f"code={code}&name=bench".encode())
        cookie = re.search(r"(?im)^set-cookie:\s*(daylimit_device=[^;\r\n]+)", head)
        if not cookie:
            raise RuntimeError("pairing gave no cookie:\n" + head)
        browser.cookie = cookie.group(1)
        paths = ["/", "/page.css", "/page.js", "/api/status"]
        statuses = {}
        began = time.monotonic()
        for i in range(options.requests):
            head, _ = browser.request("GET", paths[i % len(paths)])
            status = head.split()[1]
            statuses[status] = statuses.get(status, 0) + 1
        took = time.monotonic() - began
        served_rss, served_hwm, served_uss = kb(web.pid, "VmRSS"), kb(web.pid, "VmHWM"), footprint.uss(web.pid) // 1024
        if browser.connection:
            browser.connection.close()
        # Until the server has seen the browser go: no switch for a second.
        settled, last, since = False, -1, time.monotonic()
        while not settled and time.monotonic() - since < 10:
            now = sum(switches for _, switches, _ in threads(web.pid).values())
            if now != last:
                last, changed = now, time.monotonic()
            settled = time.monotonic() - changed >= 1
            time.sleep(0.05)

        # Nobody asks: both wait.
        web_cpu = footprint.cpu_seconds(web.pid)
        web_before = sum(switches for _, switches, _ in threads(web.pid).values())
        guard_before = threads(guard.pid)
        guard_cpu = footprint.cpu_seconds(guard.pid)
        time.sleep(options.seconds)
        guard_after = threads(guard.pid)
        web_after = sum(switches for _, switches, _ in threads(web.pid).values())
        per_minute = 60 / options.seconds

        print()
        print(f"daylimit-web: size {os.path.getsize(options.web) / 1e6:.2f} MB as built, "
              f"{os.path.getsize(stripped) / 1e6:.2f} MB stripped ({options.web})")
        print(f"| {'daylimit-web':<44} | {'RSS MB':>7} | {'USS MB':>7} |")
        print(f"|{'-' * 46}|{'-' * 9}|{'-' * 9}|")
        print(f"| {'started, nothing served':<44} | {started_rss / 1024:>7.2f} | {started_uss / 1024:>7.2f} |")
        print(f"| {f'after {options.requests} requests of the paired page':<44} | {served_rss / 1024:>7.2f} | "
              f"{served_uss / 1024:>7.2f} |")
        print(f"| {'peak (VmHWM)':<44} | {served_hwm / 1024:>7.2f} | {'':>7} |")
        print(f"requests: {options.requests} in {took:.2f} s ({options.requests / took:.0f}/s, "
              f"{browser.handshakes} TLS handshakes), statuses {statuses}")
        print(f"daylimit-web idle for {options.seconds:.0f} s: {(web_after - web_before) * per_minute:.1f} wake-ups/min, "
              f"{footprint.cpu_seconds(web.pid) - web_cpu:.2f} s CPU")
        print()
        print(f"The guard with its channel, idle for {options.seconds:.0f} s (no limit near):")
        print(f"| {'thread':<22} | {'waits in':<12} | {'wake-ups/min':>12} |")
        print(f"|{'-' * 24}|{'-' * 14}|{'-' * 14}|")
        total = 0
        for tid, (name, switches, call) in sorted(guard_after.items()):
            before = guard_before.get(tid, (name, switches, call))[1]
            total += switches - before
            print(f"| {name + ' ' + tid:<22} | {call:<12} | {(switches - before) * per_minute:>12.1f} |")
        print(f"| {'all':<22} | {'':<12} | {total * per_minute:>12.1f} |")
        print(f"guard CPU: {footprint.cpu_seconds(guard.pid) - guard_cpu:.2f} s over {options.seconds:.0f} s")
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
