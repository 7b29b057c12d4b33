"""A Windows installer under Wine: silent installs with a limit, then the
files, the start-up shortcut and the registry, then a silent uninstall.

Run by CTest in each Windows build tree, which names the installer
scripts/package.sh makes of that build (DAYLIMIT_INSTALLER), its kind
(DAYLIMIT_INSTALLER_ARCH: x86 or amd64), the build's Wine loader
(DAYLIMIT_WINE_LOADER) and the test run's template prefix, a 64-bit one
(DAYLIMIT_WINE_TEMPLATE).
"""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

INSTALLER = os.environ.get("DAYLIMIT_INSTALLER", "")
INSTALLER_ARCH = os.environ.get("DAYLIMIT_INSTALLER_ARCH", "")
WINE = os.environ.get("DAYLIMIT_WINE_LOADER", "")
TEMPLATE = os.environ.get("DAYLIMIT_WINE_TEMPLATE", "")
WINESERVER = "/usr/lib/wine/wineserver"

# Where an installer of each kind lands in 64-bit Windows: a 32-bit one sees
# the WoW64 views of Program Files and of HKLM\Software. Its first view is
# the one it writes to, the second the one it must leave alone.
PROGRAM_FILES = {"amd64": "Program Files", "x86": "Program Files (x86)"}
SOFTWARE_VIEWS = {"amd64": ("Software", r"Software\Wow6432Node"),
                  "x86": (r"Software\Wow6432Node", "Software")}
DATA = "drive_c/ProgramData/daylimit"
STARTUP_LINK = "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp/daylimit.lnk"
UNINSTALL = r"Microsoft\Windows\CurrentVersion\Uninstall\daylimit"
# HKLM\System has one view for both kinds.
POWER_KEY = r"System\CurrentControlSet\Control\Session Manager\Power"


def windows_path(relative):
    """A path below the prefix's drive_c as the programs in it see it."""
    return "C:" + relative[len("drive_c"):].replace("/", "\\")


def reg_text(text):
    """A key or a string as system.reg writes it: backslashes and quotes escaped."""
    return text.replace("\\", "\\\\").replace('"', '\\"')


def link_strings(path):
    """The target and working folder stored in a shell link (.lnk) file."""
    with open(path, "rb") as link:
        data = link.read()
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # a target id list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # link info, with the local base path
        size = struct.unpack_from("<I", data, at)[0]
        header = struct.unpack_from("<I", data, at + 4)[0]
        base = struct.unpack_from("<I", data, at + 16)[0]
        if header >= 0x24:
            unicode_base = struct.unpack_from("<I", data, at + 28)[0]
            end = data.index(b"\0\0", at + unicode_base)
            target = data[at + unicode_base:end + (end - at - unicode_base) % 2].decode("utf-16-le")
        else:
            target = data[at + base:data.index(b"\0", at + base)].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = {}
    unicode = bool(flags & 0x80)
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if unicode else 1
            raw = data[at:at + count * width]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += count * width
    strings["target"] = target
    return strings


class Prefix:
    """A copy of the test prefix, with no display: the installer runs silent."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="daylimit-installer-")
        self.path = os.path.join(self.folder, "prefix")
        subprocess.run(["cp", "-a", TEMPLATE, self.path], check=True)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="zh_CN.UTF-8")
        self.env.pop("DISPLAY", None)

    def run(self, *args):
        with open(os.path.join(self.folder, "wine.log"), "ab") as log:
            done = subprocess.run([WINE, *args], env=self.env, stdout=log, stderr=log, timeout=120)
        # The uninstaller runs on from a copy of itself: wait for every process.
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)
        return done.returncode

    def file(self, relative):
        return os.path.join(self.path, relative)

    def registry(self):
        with open(self.file("system.reg"), encoding="utf-8", errors="replace") as reg:
            return reg.read()

    def registry_key(self, key):
        """A key's block of system.reg, or None when there is no such key."""
        text = self.registry()
        at = text.find(f"[{reg_text(key)}]")
        if at < 0:
            return None
        end = text.find("\n[", at + 1)
        return text[at:end if end > 0 else len(text)]

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        if not INSTALLER:
            self.skipTest("run by CTest in the Windows build trees")
        if not os.path.exists(INSTALLER):
            self.skipTest("no installer: run scripts/package.sh first")
        missing = [name for name, ready in (("Wine loader", WINE), ("installer kind", INSTALLER_ARCH in PROGRAM_FILES),
                                            ("template prefix", TEMPLATE and os.path.isdir(TEMPLATE)))
                   if not ready]
        self.assertEqual(missing, [], "not set by CTest")
        self.setup_exe = INSTALLER
        self.program = f"drive_c/{PROGRAM_FILES[INSTALLER_ARCH]}/daylimit"
        software, other_software = SOFTWARE_VIEWS[INSTALLER_ARCH]
        self.uninstall_key = f"{software}\\{UNINSTALL}"
        self.other_view_uninstall_key = f"{other_software}\\{UNINSTALL}"
        self.prefix = Prefix()
        self.addCleanup(self.prefix.close)

    def test_silent_install_then_uninstall(self):
        cases = [
            # arguments, conf.dat, Fast Startup after the install
            (["/HOURS=1", "/MINUTES=30"], b"LIMIT5400\r\n", '"HiberbootEnabled"=dword:00000000'),
            (["/HOURS=0", "/MINUTES=45", "/KEEPFASTSTARTUP"], b"LIMIT2700\r\n", None),
            ([], b"LIMIT7200\r\n", '"HiberbootEnabled"=dword:00000000'),  # the default: two hours
        ]
        program = self.program
        for arguments, conf, fast_startup in cases:
            with self.subTest(arguments=arguments):
                p = self.prefix
                self.assertEqual(p.run(self.setup_exe, "/S", *arguments), 0)
                self.assertTrue(os.path.isfile(p.file(program + "/daylimit.exe")))
                self.assertTrue(os.path.isfile(p.file(program + "/uninstall.exe")))
                with open(p.file(DATA + "/conf.dat"), "rb") as f:
                    self.assertEqual(f.read(), conf)

                link = link_strings(p.file(STARTUP_LINK))
                self.assertEqual(link["working"].lower(), r"c:\programdata\daylimit")
                self.assertEqual(link["target"].lower(), windows_path(program + "/daylimit.exe").lower())

                key = p.registry_key(self.uninstall_key)
                self.assertIsNotNone(key, self.uninstall_key)
                self.assertIn('"DisplayName"="daylimit"', key)
                self.assertIn(f'"InstallLocation"="{reg_text(windows_path(program))}"', key)
                uninstaller = windows_path(program + "/uninstall.exe")
                quiet = reg_text(f'"{uninstaller}" /S')
                self.assertIn(f'"QuietUninstallString"="{quiet}"', key)
                self.assertIsNone(p.registry_key(self.other_view_uninstall_key))
                power = p.registry_key(POWER_KEY) or ""
                if fast_startup:
                    self.assertIn(fast_startup, power)
                else:
                    self.assertNotIn("HiberbootEnabled", power)

                self.assertEqual(p.run(uninstaller, "/S"), 0)
                for gone in (program + "/daylimit.exe", program, DATA + "/conf.dat", DATA, STARTUP_LINK):
                    self.assertFalse(os.path.exists(p.file(gone)), gone)
                self.assertIsNone(p.registry_key(self.uninstall_key))
                self.assertNotIn("HiberbootEnabled", p.registry_key(POWER_KEY) or "")

    def test_a_bad_silent_limit_installs_nothing(self):
        for arguments in (["/HOURS=0", "/MINUTES=0"], ["/HOURS=1", "/MINUTES=60"], ["/HOURS=25"],
                          ["/HOURS=two"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.prefix.run(self.setup_exe, "/S", *arguments), 2)
                self.assertFalse(os.path.exists(self.prefix.file(self.program)))
                self.assertFalse(os.path.exists(self.prefix.file(DATA)))


if __name__ == "__main__":
    unittest.main()
