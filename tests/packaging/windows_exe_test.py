"""The Windows programs as shipped: the i686 release is a PE32 GUI program,
its guard and the parent's page (daylimit-web) console programs the service
manager runs, and both builds of each import nothing but the system's own
DLLs, so each exe runs on a bare Windows with nothing beside it (OpenSSL is
linked in). The guard asks the system itself for the power-off, its cancel
and the warnings in every session, and the tests' recording seam is not in
it. The page, which listens on the network, can ask the system for none of
that, nor start a program or change a service: all it can do to the
computer goes through the guard's channel."""
import itertools
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",
               "mswsock.dll", "shell32.dll", "user32.dll", "ws2_32.dll", "wtsapi32.dll"}
PROGRAMS = [("daylimit.exe", "00000002\\s+\\(Windows GUI\\)"), ("daylimit-guard.exe", "00000003\\s+\\(Windows CUI\\)"),
            ("daylimit-web.exe", "00000003\\s+\\(Windows CUI\\)")]
BUILDS = (("win32", "i686-w64-mingw32-objdump"), ("win64", "x86_64-w64-mingw32-objdump"))


class WindowsExeTest(unittest.TestCase):
    def test_builds_are_gui_programs_importing_only_system_dlls(self):
        cases = [
            ("win32", "i686-w64-mingw32-objdump", "pei-i386", "PE32"),
            ("win64", "x86_64-w64-mingw32-objdump", "pei-x86-64", "PE32+"),
        ]
        for (preset, objdump, file_format, magic), (program, subsystem) in itertools.product(cases, PROGRAMS):
            with self.subTest(preset=preset, program=program):
                exe = os.path.join(ROOT, "build", preset, program)
                if not os.path.exists(exe):
                    self.skipTest(f"{exe} is not built")
                headers = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                                         text=True).stdout
                self.assertIn(f"file format {file_format}", headers)
                self.assertRegex(headers, rf"Magic\s+\w+\s+\({re.escape(magic)}\)")
                self.assertRegex(headers, rf"Subsystem\s+{subsystem}")
                imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
                self.assertTrue(imported)
                self.assertLessEqual(imported, SYSTEM_DLLS)

    def test_the_guard_asks_the_system_and_records_nothing(self):
        for preset, objdump in (("win32", "i686-w64-mingw32-objdump"), ("win64", "x86_64-w64-mingw32-objdump")):
            with self.subTest(preset=preset):
                exe = os.path.join(ROOT, "build", preset, "daylimit-guard.exe")
                if not os.path.exists(exe):
                    self.skipTest(f"{exe} is not built")
                headers = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                                         text=True).stdout
                # The power-off and its cancel, the warnings, and the
                # accounts: their sessions listed and logged off.
                for call in ("InitiateShutdownW", "AbortSystemShutdownW", "WTSSendMessageW", "WTSEnumerateSessionsW",
                             "WTSLogoffSession"):
                    self.assertRegex(headers, rf"\b{call}\b")
                with open(exe, "rb") as binary:
                    body = binary.read()
                # What the tests' build reads and writes in place of the system.
                for record in ("power-off-requests.txt", "session-messages.txt", "sessions.txt", "session-logoffs.txt",
                               "power-off-refusal.txt"):
                    self.assertNotIn(record.encode("utf-16-le"), body, record)
                    self.assertNotIn(record.encode(), body, record)

    def test_the_page_is_a_service_that_can_shut_down_nothing_and_holds_no_key(self):
        for preset, objdump in BUILDS:
            with self.subTest(preset=preset):
                exe = os.path.join(ROOT, "build", preset, "daylimit-web.exe")
                if not os.path.exists(exe):
                    self.skipTest(f"{exe} is not built")
                headers = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                                         text=True).stdout
                for call in ("StartServiceCtrlDispatcherW", "RegisterServiceCtrlHandlerExW", "SetServiceStatus"):
                    self.assertRegex(headers, rf"\b{call}\b")
                for call in ("InitiateShutdownW", "AbortSystemShutdownW", "ExitWindowsEx", "WTSSendMessageW",
                             "WTSLogoffSession", "CreateProcessW", "CreateProcessA", "ShellExecuteW", "WinExec",
                             "OpenSCManagerW", "ChangeServiceConfigW", "ControlService"):
                    self.assertNotRegex(headers, rf"\b{call}\b")
                with open(exe, "rb") as binary:
                    body = binary.read()
                # The key is made on the computer, never shipped.
                self.assertNotIn(b"-----BEGIN PRIVATE KEY-----\n", body)
                self.assertNotIn(b"-----BEGIN EC PRIVATE KEY-----\n", body)


if __name__ == "__main__":
    unittest.main()
