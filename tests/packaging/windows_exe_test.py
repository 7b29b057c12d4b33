"""The Windows programs as shipped: the i686 release is a PE32 GUI program and
both builds import nothing but the system's own DLLs, so one exe runs on a
bare Windows with nothing beside it."""
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SYSTEM_DLLS = {"gdi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll"}


class WindowsExeTest(unittest.TestCase):
    def test_builds_are_gui_programs_importing_only_system_dlls(self):
        cases = [
            ("win32", "i686-w64-mingw32-objdump", "pei-i386", "PE32"),
            ("win64", "x86_64-w64-mingw32-objdump", "pei-x86-64", "PE32+"),
        ]
        for preset, objdump, file_format, magic in cases:
            with self.subTest(preset=preset):
                exe = os.path.join(ROOT, "build", preset, "daylimit.exe")
                if not os.path.exists(exe):
                    self.skipTest(f"{exe} is not built")
                headers = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                                         text=True).stdout
                self.assertIn(f"file format {file_format}", headers)
                self.assertRegex(headers, rf"Magic\s+\w+\s+\({re.escape(magic)}\)")
                self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
                imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
                self.assertTrue(imported)
                self.assertLessEqual(imported, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main()
