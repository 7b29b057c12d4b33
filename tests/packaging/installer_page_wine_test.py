"""The installer's parent's page as it ships, under Wine: a silent install
with /WEBON turns it on, so that the daylimit-web service starts with
Windows and serves the page on TCP 8427 of every address, IPv4 and IPv6, with the
certificate web on made in %ProgramData%\\daylimit\\web; the uninstaller
takes the service, its firewall rule and that folder away, and nothing
listens any more.

The installed service listens on [::], so this test runs only in a
network namespace of its own, where loopback is the one interface: CTest
starts it under `unshare -n`, and it refuses to run anywhere else.
"""
import fcntl
import http.client
import os
import socket
import ssl
import struct
import time
import unittest

import installer_wine_test as installer
from installer_wine_test import DATA, WEB_SERVICE_KEY, Prefix, firewall_rules

SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def only_loopback_here():
    # Asked of the kernel in this namespace (/sys/class/net is the mount's).
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def bring_up_loopback():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(control, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(control, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def wait_until(check, seconds):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def listening(port, address="127.0.0.1"):
    with socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET) as probe:
        probe.settimeout(2)
        return probe.connect_ex((address, port)) == 0


def ipv6_loopback_here():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class InstallerPageTest(unittest.TestCase):
    def setUp(self):
        if not installer.INSTALLER:
            self.skipTest("run by CTest in the Windows build trees")
        if not os.path.exists(installer.INSTALLER):
            self.skipTest("no installer: run scripts/package.sh first")
        if not only_loopback_here():
            self.skipTest("not in a network namespace of its own (CTest runs it under unshare -n)")
        bring_up_loopback()
        self.program = f"drive_c/{installer.PROGRAM_FILES[installer.INSTALLER_ARCH]}/daylimit"
        self.prefix = Prefix()
        self.addCleanup(self.prefix.close)

    def test_turned_on_silently_it_serves_the_page_and_the_uninstaller_takes_it_away(self):
        p = self.prefix
        self.assertEqual(p.run(installer.INSTALLER, "/S", "/WEBON"), 0)
        self.assertIn('"Start"=dword:00000002', p.registry_key(WEB_SERVICE_KEY) or "")
        certificate = p.file(DATA + "/web/cert.pem")
        self.assertTrue(os.path.isfile(certificate))
        self.assertTrue(os.path.isfile(p.file(DATA + "/web/key.pem")))

        # Wine runs services only while a program runs: one holds a file,
        # and the services that start with Windows start with it.
        p.hold(DATA + "/conf.dat")
        self.assertTrue(wait_until(lambda: listening(8427), 30), "nothing listens on 8427")
        context = ssl.create_default_context(cafile=certificate)
        for address, host in (("127.0.0.1", "127.0.0.1:8427"), ("::1", "[::1]:8427")):
            with self.subTest(address):
                if ":" in address and not ipv6_loopback_here():
                    self.skipTest("no IPv6 loopback in this namespace")
                connection = http.client.HTTPSConnection(address, 8427, context=context, timeout=20)
                try:
                    connection.request("GET", "/", headers={"Host": host, "Accept-Language": "en"})
                    response = connection.getresponse()
                    body = response.read().decode("utf-8", "replace")
                finally:
                    connection.close()
                # No phone is paired: the page says how to pair one.
                self.assertEqual(response.status, 401, body)
                self.assertIn("web pair", body)

        p.release()
        self.assertEqual(p.run(installer.windows_path(self.program + "/uninstall.exe"), "/S"), 0)
        self.assertFalse(listening(8427), "the page listens after the uninstall")
        self.assertIsNone(p.registry_key(WEB_SERVICE_KEY))
        self.assertFalse(os.path.exists(p.file(DATA + "/web")))
        self.assertEqual(firewall_rules(p.tool_calls("netsh"))[-1:], [("delete", {"name": "daylimit-web"})])


if __name__ == "__main__":
    unittest.main()
