"""daylimit-web end to end on loopback: what a browser, a scanner or a child
on the home network meets before the page's core sees a request.

The server runs as built, on 127.0.0.1 with a port the system chooses (its
log says which), with a certificate made in the test's own folder by
make_test_certificate (the same code as `daylimit-guard web on`). Checked:
TLS with that certificate and nothing over plain HTTP; Beast's limits (a
header over 8 KiB: 431, a body over 64 KiB: 413, and just under them
served); a request that trickles in is cut off at 10 s, from its first
byte, however busy it keeps the line; 16 connections that hang keep a 17th
waiting, which is served once they are cut off; the socket systemd hands
over is taken (LISTEN_FDS); and an activated server ends when idle.

Usage: test_web_server.py --server daylimit-web --make-certificate M [unittest args]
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
import unittest
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

TOOLS = None
REQUEST_SECONDS = 10  # kRequestSeconds
MOST_CONNECTIONS = 16  # kMostConnections
HEADER_BYTES = 8 * 1024  # kMostHeaderBytes
BODY_BYTES = 64 * 1024  # kMostBodyBytes


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return source.read()


class Server:
    """daylimit-web in a folder of its own; stopped at the test's end."""

    def __init__(self, test, *options, activated_socket=None):
        self.folder = tempfile.mkdtemp(prefix="daylimit-web-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.certificates = os.path.join(self.folder, "web")
        made = subprocess.run([TOOLS.make_certificate, self.certificates], capture_output=True, text=True, check=True)
        self.fingerprint = made.stdout.strip()
        self.log = os.path.join(self.folder, "web.log")
        arguments = [TOOLS.server, "--cert-folder", self.certificates, "--channel",
                     os.path.join(self.folder, "no-guard.sock"), *options]
        if activated_socket is None:
            arguments += ["--listen", "127.0.0.1:0"]
        with open(self.log, "w") as log:
            if activated_socket is None:
                self.process = subprocess.Popen(arguments, stdout=log, stderr=log)
            else:
                # close_fds would close the fd 3 made before it, in the child.
                os.set_inheritable(activated_socket.fileno(), True)
                self.process = subprocess.Popen(arguments, stdout=log, stderr=log, close_fds=False,
                                                preexec_fn=lambda: self._as_systemd_would(activated_socket.fileno()))
        test.addCleanup(self.stop)
        served = harness.wait_until(lambda: re.search(r"serving on port (\d+)", read_text(self.log)), 10)
        test.assertTrue(served, "daylimit-web did not start: " + read_text(self.log))
        self.port = int(served.group(1))

    @staticmethod
    def _as_systemd_would(fd):
        # In the child, before exec: the socket at fd 3 and the two variables
        # naming this process.
        if fd != 3:
            os.dup2(fd, 3)
            os.close(fd)
        os.environ["LISTEN_FDS"] = "1"
        os.environ["LISTEN_PID"] = str(os.getpid())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def tls(self, verify=True):
        context = ssl.create_default_context(cafile=os.path.join(self.certificates, "cert.pem"))
        if not verify:
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=REQUEST_SECONDS * 3)
        return context.wrap_socket(raw, server_hostname="localhost")

    def exchange(self, request, connection=None):
        """Sends request (bytes) over TLS and reads until the server closes
        or the response is whole; returns (status or None, raw bytes)."""
        connection = connection or self.tls()
        with connection:
            connection.sendall(request)
            return read_response(connection)


def read_response(connection):
    data = b""
    while True:
        try:
            chunk = connection.recv(65536)
        except (ssl.SSLError, ConnectionResetError):
            break
        if not chunk:
            break
        data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
        if _ and length and len(body) >= int(length.group(1)):
            break
    status = re.match(rb"HTTP/1\.1 (\d{3}) ", data)
    return (int(status.group(1)) if status else None), data


def get(path, headers=b"", host=b"localhost"):
    return b"GET " + path + b" HTTP/1.1\r\nHost: " + host + b"\r\nConnection: close\r\n" + headers + b"\r\n"


class WebServerTest(unittest.TestCase):
    def test_tls_with_the_computers_certificate_and_nothing_over_plain_http(self):
        server = Server(self)
        with server.tls() as connection:
            self.assertIn(connection.version(), ("TLSv1.2", "TLSv1.3"))
            der = connection.getpeercert(binary_form=True)
            import hashlib
            self.assertEqual(":".join(f"{b:02X}" for b in hashlib.sha256(der).digest()), server.fingerprint)
            status, _ = server.exchange(get(b"/"), connection)
            self.assertIsNotNone(status)

        # A browser told http:// gets no page and no redirect, only the end
        # of a TLS handshake it did not start.
        with socket.create_connection(("127.0.0.1", server.port), timeout=REQUEST_SECONDS * 2) as plain:
            plain.sendall(get(b"/"))
            _, data = read_response(plain)
        self.assertNotIn(b"HTTP/", data)
        self.assertNotIn(b"daylimit", data)

        # TLS below 1.2 is refused.
        old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        old.check_hostname = False
        old.verify_mode = ssl.CERT_NONE
        old.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            old.maximum_version = ssl.TLSVersion.TLSv1_1
        try:
            old.set_ciphers("ALL:@SECLEVEL=0")
        except ssl.SSLError:
            pass
        with socket.create_connection(("127.0.0.1", server.port), timeout=REQUEST_SECONDS * 2) as raw:
            with old.wrap_socket(raw, server_hostname="localhost", do_handshake_on_connect=False) as tls:
                with self.assertRaises((ssl.SSLError, ConnectionResetError)):
                    tls.do_handshake()

    def test_only_a_host_that_names_this_computer_is_answered(self):
        # Each row: the Host header, and whether the page is shown (401:
        # not paired, the page saying how) or refused as another's (421).
        server = Server(self)
        port = str(server.port).encode()
        cases = [
            (b"localhost", 401),
            (b"localhost:" + port, 401),
            (b"127.0.0.1:" + port, 401),
            (b"[::1]:" + port, 401),
            (b"evil.example", 421),
            (b"evil.example:" + port, 421),
            (b"localhost.evil.example", 421),
            (b"127.0.0.2", 421),
        ]
        for host, expected in cases:
            with self.subTest(host=host):
                status, data = server.exchange(get(b"/", host=host))
                self.assertEqual(status, expected, data[:300])
                if expected == 401:
                    head = data.partition(b"\r\n\r\n")[0]
                    self.assertRegex(head, rb"(?im)^content-security-policy: default-src 'self'")
                    self.assertRegex(head, rb"(?im)^x-content-type-options: nosniff")

    def test_headers_and_bodies_over_the_limits_are_refused_before_the_page(self):
        # Each row: what is sent, and whether the server must refuse it
        # itself (431, 413) or let the page answer it.
        def header_of(size):
            return get(b"/", b"X-Fill: " + b"a" * (size - len(get(b"/")) - len(b"X-Fill: \r\n")) + b"\r\n")

        def post(body, chunked=False):
            head = b"POST /grant HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" \
                   b"Content-Type: application/x-www-form-urlencoded\r\n"
            if not chunked:
                return head + b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
            chunks = b"".join(b"%x\r\n" % 4096 + body[i:i + 4096] + b"\r\n" for i in range(0, len(body), 4096))
            return head + b"Transfer-Encoding: chunked\r\n\r\n" + chunks + b"0\r\n\r\n"

        cases = [
            ("a header just under 8 KiB", header_of(HEADER_BYTES - 64), None),
            ("a header over 8 KiB", header_of(HEADER_BYTES + 64), 431),
            ("a header of 1 MiB", header_of(1024 * 1024), 431),
            ("a body just under 64 KiB", post(b"a" * (BODY_BYTES - 1)), None),
            ("a body over 64 KiB", post(b"a" * (BODY_BYTES + 1)), 413),
            ("a chunked body over 64 KiB", post(b"a" * (BODY_BYTES + 4096), chunked=True), 413),
            ("not HTTP", b"HELLO\r\n\r\n", 400),
        ]
        server = Server(self)
        for name, request, refused in cases:
            with self.subTest(name):
                status, data = server.exchange(request)
                self.assertIsNotNone(status, data[:200])
                if refused:
                    self.assertEqual(status, refused)
                else:
                    self.assertNotIn(status, (400, 413, 431))
        self.assertIsNone(server.process.poll(), "the server ended: " + read_text(server.log))

    def test_a_request_that_trickles_in_is_cut_off_at_ten_seconds(self):
        server = Server(self)
        started = time.monotonic()
        connection = server.tls()
        self.addCleanup(connection.close)
        # A header line a byte at a time, one each half second or as soon
        # as the server says something, never finished. One thread: an SSL
        # socket is not to be read and written from two at once.
        connection.settimeout(0.5)
        closed_at = None
        for byte in b"GET / HTTP/1.1\r\nX-Slow: " + b"a" * 200:
            try:
                connection.sendall(bytes([byte]))
                if connection.recv(1) == b"":
                    closed_at = time.monotonic()
                    break
            except (socket.timeout, TimeoutError):
                continue
            except (OSError, ssl.SSLError):
                closed_at = time.monotonic()
                break
        self.assertIsNotNone(closed_at, "the slow request was never cut off")
        # Counted from before the handshake, so a little under the bound
        # is not allowed; over it by the half second of a wait, and the
        # server's slack.
        held = closed_at - started
        self.assertGreaterEqual(held, REQUEST_SECONDS - 0.5)
        self.assertLess(held, REQUEST_SECONDS + 2)
        self.assertIn(f"cut off after {REQUEST_SECONDS} s", read_text(server.log))

    def test_sixteen_hanging_connections_keep_the_seventeenth_waiting(self):
        server = Server(self)
        hanging = [socket.create_connection(("127.0.0.1", server.port), timeout=REQUEST_SECONDS * 3)
                   for _ in range(MOST_CONNECTIONS)]
        opened = time.monotonic()
        for connection in hanging:
            self.addCleanup(connection.close)
        # The kernel takes the 17th into the listen queue; the server does
        # not answer its handshake while the 16 are open.
        waiting = socket.create_connection(("127.0.0.1", server.port), timeout=REQUEST_SECONDS * 3)
        context = ssl.create_default_context(cafile=os.path.join(server.certificates, "cert.pem"))
        tls = context.wrap_socket(waiting, server_hostname="localhost", do_handshake_on_connect=False)
        self.addCleanup(tls.close)
        tls.settimeout(REQUEST_SECONDS / 2)
        with self.assertRaises((socket.timeout, TimeoutError)):
            tls.do_handshake()
        # The hanging ones are cut off at their deadline; then it is served.
        tls.settimeout(REQUEST_SECONDS * 2)
        tls.do_handshake()
        served_after = time.monotonic() - opened
        status, _ = server.exchange(get(b"/"), tls)
        self.assertIsNotNone(status)
        self.assertGreaterEqual(served_after, REQUEST_SECONDS - 0.5)
        for connection in hanging:
            self.assertEqual(connection.recv(1), b"", "a hanging connection is still open")

    def test_the_socket_systemd_hands_over_is_served_and_left_when_idle(self):
        listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        listener.bind(("::1", 0))
        listener.listen(16)
        port = listener.getsockname()[1]
        server = Server(self, "--idle-seconds", "2", activated_socket=listener)
        self.assertEqual(server.port, port)
        context = ssl.create_default_context(cafile=os.path.join(server.certificates, "cert.pem"))
        with context.wrap_socket(socket.create_connection(("::1", port), timeout=10), server_hostname="localhost") as c:
            status, _ = server.exchange(get(b"/", host=b"[::1]"), c)
            self.assertIsNotNone(status)
        last_closed = time.monotonic()
        self.assertEqual(server.process.wait(10), 0)
        self.assertGreaterEqual(time.monotonic() - last_closed, 2 - 0.5)
        self.assertIn("idle for 2 s: ending", read_text(server.log))

        # The socket is still systemd's: a connection now waits for the next start.
        pending = socket.create_connection(("::1", port), timeout=5)
        pending.close()

    def test_a_stop_mid_request_ends_it_cleanly(self):
        # systemd stops the page with SIGTERM, which may come while
        # browsers are connected: each connection is closed, the exit is 0.
        server = Server(self)
        connections = [server.tls() for _ in range(3)]
        for connection in connections:
            self.addCleanup(connection.close)
        connections[0].sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n")
        server.process.terminate()
        self.assertEqual(server.process.wait(5), 0, read_text(server.log))
        self.assertIn("stopped by a signal", read_text(server.log))
        for connection in connections:
            self.assertEqual(read_response(connection)[1], b"")

    def test_listen_variables_of_another_process_are_not_taken(self):
        environment = dict(os.environ, LISTEN_FDS="1", LISTEN_PID="1")
        folder = tempfile.mkdtemp(prefix="daylimit-web-")
        self.addCleanup(shutil.rmtree, folder, True)
        finished = subprocess.run([TOOLS.server, "--cert-folder", folder], env=environment,
                                  capture_output=True, text=True, timeout=10)
        self.assertEqual(finished.returncode, 2, finished.stderr)
        self.assertIn("no socket from systemd and no --listen", finished.stderr)

    def test_nothing_logged_holds_a_code_or_a_token(self):
        server = Server(self)
        code, token = "K7Q2-M9XP", "dGhpcy1pcy1hLXRva2VuLW9mLXRoaXJ0eS10d28tYnl0ZXM"
        server.exchange(get(b"/pair?code=" + code.encode(), b"Cookie: daylimit_device=" + token.encode() + b"\r\n"))
        server.exchange(b"POST /pair HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Length: "
                        + str(len("code=" + code)).encode() + b"\r\n\r\ncode=" + code.encode())
        log = read_text(server.log)
        self.assertIn("GET /pair", log)
        self.assertNotIn(code, log)
        self.assertNotIn(token, log)


def main():
    global TOOLS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--make-certificate", required=True)
    TOOLS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
