"""A Windows installer under Wine: silent installs with a limit, then the
files, the start-up shortcut, the guard's service, its Safe Mode keys and
time zone, and the registry, then a silent uninstall; folders made before the
install by someone else, links inside included; an upgrade, with the guard's
exe held open by another program; a failing step undoing the install; and
the language it speaks.

Run by CTest in each Windows build tree, which names the installer
scripts/package.sh makes of that build (DAYLIMIT_INSTALLER), its kind
(DAYLIMIT_INSTALLER_ARCH: x86 or amd64), the build's Wine loader
(DAYLIMIT_WINE_LOADER) and the test run's template prefix, a 64-bit one
(DAYLIMIT_WINE_TEMPLATE).

The prefix's shutdown.exe and icacls.exe are stand-ins that write down their
command lines: the guard the installer starts may find its limit already
reached. Wine keeps no access lists and no owners, so the owners and rights
the installer asks for, and in which order, are read back from what it asked
icacls; that is all a test here can show. The icacls stand-in also fails its
Nth call when told to (DAYLIMIT_ICACLS_STANDIN). The fault tests'
file_holder.exe (DAYLIMIT_FILE_HOLDER) holds a file open as a standard user's
program can: Wine enforces the sharing it asks for.
"""
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

INSTALLER = os.environ.get("DAYLIMIT_INSTALLER", "")
INSTALLER_ARCH = os.environ.get("DAYLIMIT_INSTALLER_ARCH", "")
WINE = os.environ.get("DAYLIMIT_WINE_LOADER", "")
TEMPLATE = os.environ.get("DAYLIMIT_WINE_TEMPLATE", "")
SYSTEM_FOLDER = os.environ.get("DAYLIMIT_WINE_SYSTEM_FOLDER", "system32")
STANDIN = os.environ.get("DAYLIMIT_SHUTDOWN_STANDIN", "")
ICACLS_STANDIN = os.environ.get("DAYLIMIT_ICACLS_STANDIN", "")
FILE_HOLDER = os.environ.get("DAYLIMIT_FILE_HOLDER", "")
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
GUARD_SERVICE_KEY = r"System\CurrentControlSet\Services\daylimit-guard"
WEB_SERVICE_KEY = r"System\CurrentControlSet\Services\daylimit-web"
GUARD_EVENT_SOURCE_KEY = r"System\CurrentControlSet\Services\Eventlog\Application\daylimit-guard"
GUARD_STATE = DATA + "/guard"
# Where the installer sets aside a data folder it did not make.
DATA_ASIDE = DATA + ".refused-1"
SAFEBOOT_KEYS = [rf"System\CurrentControlSet\Control\SafeBoot\{mode}\daylimit-guard" for mode in ("Minimal", "Network")]
TIME_ZONE_KEY = r"System\CurrentControlSet\Control\TimeZoneInformation"
GUARD_KEY = r"daylimit\guard"  # below the installer's view of Software
SYSTEM, ADMINISTRATORS, USERS = "*S-1-5-18", "*S-1-5-32-544", "*S-1-5-32-545"
# The guard's example rules, which the installer ships where the parent has none.
EXAMPLE_RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "windows", "rules.txt")
# A parent's own rules, which an upgrade keeps.
PARENTS_RULES = b"hours all 07:00-21:00\r\n"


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


def icacls_steps(lines):
    """The installer's icacls calls in order: (path in lower case, arguments)."""
    steps = []
    for line in lines:
        path, rest = re.fullmatch(r'"[^"]*icacls\.exe" "([^"]+)" (.*)', line, re.IGNORECASE).groups()
        steps.append((path.lower(), rest.split()))
    return steps


def access_requests(lines):
    """What the installer asked icacls, by path: the owner it set (and whether
    for all the folder holds), whether it dropped what the folder above hands
    down, and the rights it granted each account."""
    asked = {}
    for path, words in icacls_steps(lines):
        entry = asked.setdefault(path, {"owner": None, "inheritance removed": False, "grants": {}})
        if "/setowner" in words:
            entry["owner"] = (words[words.index("/setowner") + 1], "/T" in words)
            continue
        entry["inheritance removed"] |= "/inheritance:r" in words
        for word in words:
            if word.startswith("*S-"):
                account, _, rights = word.partition(":")
                entry["grants"].setdefault(account, []).append(rights)
    return asked


def firewall_rules(lines):
    """The installer's netsh calls on firewall rules: (add or delete, {word: value})."""
    rules = []
    for line in lines:
        verb, words = re.fullmatch(r'"[^"]*netsh\.exe" advfirewall firewall (add|delete) rule (.*)', line,
                                   re.IGNORECASE).groups()
        rules.append((verb, {name: value.strip('"') for name, value in re.findall(r'(\w+)=("[^"]*"|\S+)', words)}))
    return rules


def first_step(steps, path, test):
    """The index of the first call on a path that passes a test, or None."""
    return next((at for at, (on, words) in enumerate(steps) if on == path and test(words)), None)


def grants_users(words):
    return any(word.startswith(USERS + ":") for word in words)


class Prefix:
    """A copy of the test prefix, with no display unless one is given, and the
    stand-in as its shutdown.exe and icacls.exe."""

    def __init__(self, display=None):
        self.folder = tempfile.mkdtemp(prefix="daylimit-installer-")
        self.holders = []
        self.path = os.path.join(self.folder, "prefix")
        subprocess.run(["cp", "-a", TEMPLATE, self.path], check=True)
        for folder in sorted({"system32", SYSTEM_FOLDER}):
            shutil.copyfile(STANDIN, self.file(f"drive_c/windows/{folder}/shutdown.exe"))
            shutil.copyfile(ICACLS_STANDIN, self.file(f"drive_c/windows/{folder}/icacls.exe"))
            # The same stand-in writes down the firewall's rules.
            shutil.copyfile(ICACLS_STANDIN, self.file(f"drive_c/windows/{folder}/netsh.exe"))
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;shutdown.exe,icacls.exe,netsh.exe=n", LC_ALL="zh_CN.UTF-8")
        self.env.pop("DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display.name

    def tool_calls(self, tool):
        """The command lines the stand-in recorded for a tool, one per call."""
        path = self.file(f"drive_c/{tool}-request-w.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as calls:
            return calls.read().splitlines()

    def fail_icacls_at(self, call):
        """Makes the icacls stand-in fail its call-th call (counted from 1)."""
        with open(self.file("drive_c/icacls-fail-at.txt"), "w") as fail_at:
            fail_at.write(str(call))

    def run(self, *args):
        with open(os.path.join(self.folder, "wine.log"), "ab") as log:
            done = subprocess.run([WINE, *args], env=self.env, stdout=log, stderr=log, timeout=120)
        # The uninstaller runs on from a copy of itself: wait for every
        # process, unless a holder keeps Wine running.
        if not self.holders:
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)
        return done.returncode

    def hold(self, relative):
        """Holds a file open for reading, sharing only reading, as a standard
        user's program can, until release(). While it runs, so does Wine, and
        with it the guard's service."""
        holder = subprocess.Popen([WINE, FILE_HOLDER, windows_path(relative), "read"], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.holders.append(holder)
        # NOTE: Wine's own services may inherit the pipe: only the first line.
        ready, _, _ = select.select([holder.stdout], [], [], 30)
        said = holder.stdout.readline().decode(errors="replace").strip() if ready else "nothing"
        if said != "held":
            self.release()
            raise AssertionError(f"file_holder could not hold {relative}: {said}")

    def release(self):
        for holder in self.holders:
            holder.stdin.close()
            try:
                holder.wait(10)
            except subprocess.TimeoutExpired:
                holder.kill()
            holder.stdout.close()
        self.holders = []
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)

    def running_programs(self):
        """The Windows command lines' programs that run in this prefix now, in
        lower case, as the Unix process list shows them."""
        mine = f"WINEPREFIX={self.path}".encode()
        programs = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ, open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    if mine in environ.read().split(b"\0"):
                        arguments = cmdline.read().split(b"\0")
                        # A 32-bit one run through qemu (docs/testing-notes.md)
                        # shows as qemu-i386, the Wine loader, the program.
                        if arguments[0].endswith(b"qemu-i386") and len(arguments) > 2:
                            arguments = arguments[2:]
                        programs.add(arguments[0].decode(errors="replace").lower())
            except OSError:
                continue
        return programs

    def guard_zone_line(self, guard):
        """The line in which the installed guard, started in the foreground,
        says which zone its day is in; it is then stopped with Ctrl+C."""
        err_path = os.path.join(self.folder, "guard-err.txt")
        with open(err_path, "wb") as err:
            running = subprocess.Popen([WINE, guard, "--foreground"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=err)
        try:
            for _ in range(300):
                with open(err_path, encoding="utf-8", errors="replace") as said:
                    line = next((line for line in said if "zone" in line), None)
                if line or running.poll() is not None:
                    return line
                time.sleep(0.1)
            return None
        finally:
            running.send_signal(signal.SIGINT)
            try:
                running.wait(15)
            except subprocess.TimeoutExpired:
                running.kill()
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)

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
        if self.holders:
            self.release()
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        if not INSTALLER:
            self.skipTest("run by CTest in the Windows build trees")
        if not os.path.exists(INSTALLER):
            self.skipTest("no installer: run scripts/package.sh first")
        missing = [name for name, ready in (("Wine loader", WINE), ("installer kind", INSTALLER_ARCH in PROGRAM_FILES),
                                            ("template prefix", TEMPLATE and os.path.isdir(TEMPLATE)),
                                            ("stand-in", STANDIN and os.path.isfile(STANDIN)),
                                            ("icacls stand-in", ICACLS_STANDIN and os.path.isfile(ICACLS_STANDIN)))
                   if not ready]
        self.assertEqual(missing, [], "not set by CTest")
        self.setup_exe = INSTALLER
        self.program = f"drive_c/{PROGRAM_FILES[INSTALLER_ARCH]}/daylimit"
        software, other_software = SOFTWARE_VIEWS[INSTALLER_ARCH]
        self.uninstall_key = f"{software}\\{UNINSTALL}"
        self.other_view_uninstall_key = f"{other_software}\\{UNINSTALL}"
        self.guard_key = f"{software}\\{GUARD_KEY}"
        self.prefix = Prefix()
        self.addCleanup(self.prefix.close)

    def test_silent_install_then_uninstall(self):
        cases = [
            # arguments, conf.dat, Fast Startup after the install, the guard
            (["/HOURS=1", "/MINUTES=30"], b"LIMIT5400\r\n", '"HiberbootEnabled"=dword:00000000', True),
            (["/HOURS=0", "/MINUTES=45", "/KEEPFASTSTARTUP", "/NOGUARD"], b"LIMIT2700\r\n", None, False),
            ([], b"LIMIT7200\r\n", '"HiberbootEnabled"=dword:00000000', True),  # the default: two hours
        ]
        program = self.program
        for arguments, conf, fast_startup, guard in cases:
            with self.subTest(arguments=arguments):
                p = self.prefix
                self.assertEqual(p.run(self.setup_exe, "/S", *arguments), 0)
                self.assertTrue(os.path.isfile(p.file(program + "/daylimit.exe")))
                self.assertTrue(os.path.isfile(p.file(program + "/uninstall.exe")))
                with open(p.file(DATA + "/conf.dat"), "rb") as f:
                    self.assertEqual(f.read(), conf)
                with open(p.file(DATA + "/rules.txt"), "rb") as installed, open(EXAMPLE_RULES, "rb") as example:
                    self.assertEqual(installed.read(), example.read())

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
                self.check_guard(program, guard)
                self.check_page(program, guard)
                self.check_folders(program)

                self.assertEqual(p.run(uninstaller, "/S"), 0)
                self.check_nothing_left(program)
                if guard:
                    self.assertEqual(firewall_rules(p.tool_calls("netsh"))[-1:], [("delete", {"name": "daylimit-web"})])
                os.remove(p.file("drive_c/icacls-request-w.txt"))
                if os.path.exists(p.file("drive_c/netsh-request-w.txt")):
                    os.remove(p.file("drive_c/netsh-request-w.txt"))

    def check_nothing_left(self, program):
        p = self.prefix
        for gone in (program + "/daylimit.exe", program + "/daylimit-guard.exe", program + "/daylimit-web.exe",
                     program, DATA + "/conf.dat", DATA + "/web",
                     DATA + "/rules.txt", GUARD_STATE, DATA, STARTUP_LINK):
            self.assertFalse(os.path.exists(p.file(gone)), gone)
        for key in (self.uninstall_key, self.other_view_uninstall_key, GUARD_SERVICE_KEY, WEB_SERVICE_KEY, GUARD_EVENT_SOURCE_KEY,
                    self.guard_key, *SAFEBOOT_KEYS):
            self.assertIsNone(p.registry_key(key), key)
        self.assertNotIn("HiberbootEnabled", p.registry_key(POWER_KEY) or "")

    def check_guard(self, program, installed):
        """The guard's service, started at once and at every boot (Safe Mode
        too) as LocalSystem; its event source; the computer's time zone, kept
        where only administrators may change it; its state folder, which only
        SYSTEM and the administrators may write, beside a conf.dat the users
        may only read and a data folder where they may save the window's
        record."""
        p = self.prefix
        guard = windows_path(program + "/daylimit-guard.exe")
        service = p.registry_key(GUARD_SERVICE_KEY)
        asked = access_requests(p.tool_calls("icacls"))
        data = windows_path(DATA).lower()
        if not installed:
            self.assertFalse(os.path.exists(p.file(program + "/daylimit-guard.exe")))
            self.assertIsNone(service)
            for key in (GUARD_EVENT_SOURCE_KEY, self.guard_key, *SAFEBOOT_KEYS):
                self.assertIsNone(p.registry_key(key), key)
            self.assertFalse(os.path.exists(p.file(GUARD_STATE)))
            self.assertNotIn(windows_path(GUARD_STATE).lower(), asked)
            return
        self.assertTrue(os.path.isfile(p.file(program + "/daylimit-guard.exe")))
        self.assertIsNotNone(service, GUARD_SERVICE_KEY)
        for value in (f'"ImagePath"="{reg_text(chr(34) + guard + chr(34))}"', '"ObjectName"="LocalSystem"',
                      '"Start"=dword:00000002', '"Type"=dword:00000010',
                      '"FailureActionsOnNonCrashFailures"=dword:00000001'):
            self.assertIn(value, service)
        self.assertIn(f'"EventMessageFile"=str(2):"{reg_text(guard)}"', p.registry_key(GUARD_EVENT_SOURCE_KEY) or "")
        for key in SAFEBOOT_KEYS:
            self.assertIn('@="Service"', p.registry_key(key) or "", key)
        zone = re.search(r'"TimeZoneKeyName"="([^"]+)"', p.registry_key(TIME_ZONE_KEY)).group(1)
        self.assertIn(f'"TimeZoneKeyName"="{zone}"', p.registry_key(self.guard_key) or "", self.guard_key)
        # The service ran: it made its record when it started.
        self.assertTrue(os.path.isfile(p.file(GUARD_STATE + "/record.txt")))

        state = asked[windows_path(GUARD_STATE).lower()]
        self.assertTrue(state["inheritance removed"])
        self.assertEqual(set(state["grants"]), {SYSTEM, ADMINISTRATORS})
        conf = asked[f"{data}\\conf.dat"]
        self.assertTrue(conf["inheritance removed"])
        self.assertEqual(conf["grants"][USERS], ["RX"])
        self.assertEqual(asked[data]["grants"][USERS], ["(RX,WD)", "(OI)(IO)M"])

    def check_page(self, program, installed):
        """The parent's page comes with the guard: its service, disabled until
        the parent turns it on, as its own virtual account with no privilege
        beyond the one every account has; the firewall open for that exe on
        TCP 8427 on the private profile alone, one rule, made anew."""
        p = self.prefix
        service = p.registry_key(WEB_SERVICE_KEY)
        rules = firewall_rules(p.tool_calls("netsh"))
        if not installed:
            self.assertIsNone(service)
            self.assertFalse(os.path.exists(p.file(program + "/daylimit-web.exe")))
            self.assertEqual(rules, [])
            return
        web = windows_path(program + "/daylimit-web.exe")
        self.assertTrue(os.path.isfile(p.file(program + "/daylimit-web.exe")))
        self.assertIsNotNone(service, WEB_SERVICE_KEY)
        for value in (f'"ImagePath"="{reg_text(chr(34) + web + chr(34))} --listen [::]:8427"',
                      r'"ObjectName"="NT SERVICE\\daylimit-web"', '"Start"=dword:00000004', '"Type"=dword:00000010',
                      '"ServiceSidType"=dword:00000001', '"RequiredPrivileges"=str(7):"SeChangeNotifyPrivilege\\0'):
            self.assertIn(value, service)
        self.assertEqual(rules, [("delete", {"name": "daylimit-web"}),
                                 ("add", {"name": "daylimit-web", "dir": "in", "action": "allow", "protocol": "TCP",
                                          "localport": "8427", "profile": "private", "program": web, "enable": "yes"})])

    def check_folders(self, program):
        """The data folder is the administrators' before any access is set,
        and no step on it walks what it holds (a folder someone else made was
        set aside whole); conf.dat, and rules.txt with the same steps, are
        locked before Users get anything on the folder; the install folder, wherever it is, is the administrators'
        and Users may only read it."""
        steps = icacls_steps(self.prefix.tool_calls("icacls"))
        asked = access_requests(self.prefix.tool_calls("icacls"))
        data = windows_path(DATA).lower()
        self.assertEqual(asked[data]["owner"], (ADMINISTRATORS, False))
        data_steps = [at for at, (path, _) in enumerate(steps) if path == data or path.startswith(data + "\\")]
        self.assertEqual(steps[data_steps[0]], (data, ["/setowner", ADMINISTRATORS, "/C"]))
        self.assertEqual([steps[at] for at in data_steps if "/T" in steps[at][1]], [])
        conf_locked = first_step(steps, f"{data}\\conf.dat", lambda words: "/inheritance:r" in words)
        self.assertLess(conf_locked, first_step(steps, data, grants_users))
        rules_locked = first_step(steps, f"{data}\\rules.txt", lambda words: "/inheritance:r" in words)
        self.assertLess(rules_locked, first_step(steps, data, grants_users))
        self.assertEqual([words for path, words in steps if path == f"{data}\\rules.txt"],
                         [words for path, words in steps if path == f"{data}\\conf.dat"])

        folder = windows_path(program).lower()
        self.assertEqual(asked[folder]["owner"], (ADMINISTRATORS, True))
        self.assertLess(first_step(steps, folder, lambda words: "/setowner" in words),
                        first_step(steps, folder, lambda words: "/inheritance:r" in words))
        self.assertTrue(asked[folder]["inheritance removed"])
        self.assertEqual(asked[folder]["grants"], {SYSTEM: ["(OI)(CI)F"], ADMINISTRATORS: ["(OI)(CI)F"],
                                                   USERS: ["(OI)(CI)RX"]})

    def test_folders_made_before_and_an_install_folder_of_ones_own(self):
        """A standard user may make the data folder, and a guard folder in it,
        before the install; the parent may install anywhere (/D=)."""
        p = self.prefix
        os.makedirs(p.file(GUARD_STATE))
        with open(p.file(GUARD_STATE + "/planted.txt"), "w") as planted:
            planted.write("a child's")
        with open(p.file(DATA + "/conf.dat"), "w") as planted:
            planted.write("LIMIT86400\r\n")
        program = "drive_c/Games/daylimit"
        self.assertEqual(p.run(self.setup_exe, "/S", "/HOURS=1", "/D=" + windows_path(program)), 0)
        self.assertTrue(os.path.isfile(p.file(program + "/daylimit-guard.exe")))
        with open(p.file(DATA + "/conf.dat"), "rb") as f:
            self.assertEqual(f.read(), b"LIMIT3600\r\n")
        # The planted folder was set aside whole; check_guard finds the
        # guard's record in the new one.
        self.assertFalse(os.path.exists(p.file(GUARD_STATE + "/planted.txt")))
        self.assertTrue(os.path.isfile(p.file(DATA_ASIDE + "/guard/planted.txt")))
        with open(p.file(DATA_ASIDE + "/conf.dat"), "rb") as f:
            self.assertEqual(f.read(), b"LIMIT86400\r\n")
        self.check_guard(program, True)
        self.check_folders(program)
        self.assertEqual(p.run(windows_path(program + "/uninstall.exe"), "/S"), 0)
        self.check_nothing_left(program)

    def test_a_link_in_place_of_the_data_folder_passes_nothing_on(self):
        """A link where the data folder goes would carry the owner and access
        the installer sets to its target. Windows removes a junction; Wine
        cannot remove its link, so there the install stops."""
        p = self.prefix
        target = p.file("drive_c/target")
        os.makedirs(target)
        with open(os.path.join(target, "keep.txt"), "w") as keep:
            keep.write("keep")
        os.symlink(target, p.file(DATA))
        self.assertNotEqual(p.run(self.setup_exe, "/S"), 0)
        data = windows_path(DATA).lower()
        self.assertEqual([path for path, _ in icacls_steps(p.tool_calls("icacls")) if path.startswith(data)], [])
        self.assertEqual(os.listdir(target), ["keep.txt"])
        self.assertTrue(os.path.islink(p.file(DATA)))
        for key in (self.uninstall_key, GUARD_SERVICE_KEY, *SAFEBOOT_KEYS):
            self.assertIsNone(p.registry_key(key), key)
        self.assertFalse(os.path.exists(p.file(self.program)))

    def test_an_upgrade_keeps_the_guards_zone_the_record_and_the_parents_rules(self):
        p = self.prefix
        self.assertEqual(p.run(self.setup_exe, "/S"), 0)
        # A parent set another zone and wrote rules; the guard's folder holds
        # the day's record.
        self.assertEqual(p.run("reg", "add", "HKLM\\" + self.guard_key, "/v", "TimeZoneKeyName",
                               "/d", "Tokyo Standard Time", "/f"), 0)
        with open(p.file(GUARD_STATE + "/kept.txt"), "w") as kept:
            kept.write("today")
        with open(p.file(DATA + "/rules.txt"), "wb") as rules:
            rules.write(PARENTS_RULES)
        os.remove(p.file("drive_c/icacls-request-w.txt"))
        self.assertEqual(p.run(self.setup_exe, "/S", "/HOURS=3"), 0)
        self.assertTrue(os.path.isfile(p.file(GUARD_STATE + "/kept.txt")))
        self.assertIn('"TimeZoneKeyName"="Tokyo Standard Time"', p.registry_key(self.guard_key) or "")
        # The guard of the same bitness reads it from the same view.
        self.assertIn("the guard's day is in the time zone Tokyo Standard Time",
                      p.guard_zone_line(windows_path(self.program + "/daylimit-guard.exe")) or "")
        with open(p.file(DATA + "/conf.dat"), "rb") as f:
            self.assertEqual(f.read(), b"LIMIT10800\r\n")
        self.assertIsNotNone(p.registry_key(GUARD_SERVICE_KEY))
        # The parent's rules, in a file made anew and locked as conf.dat is.
        self.check_folders(self.program)
        rules = windows_path(DATA + "/rules.txt").lower()
        with open(p.file(DATA + "/rules.txt"), "rb") as f:
            self.assertEqual(f.read(), PARENTS_RULES)

        # An upgrade that fails at that very step puts them back as they were.
        os.remove(p.file("drive_c/icacls-request-w.txt"))
        p.fail_icacls_at(6)
        self.assertNotEqual(p.run(self.setup_exe, "/S", "/HOURS=4"), 0)
        self.assertEqual(icacls_steps(p.tool_calls("icacls"))[-1][0], rules)
        with open(p.file(DATA + "/rules.txt"), "rb") as f:
            self.assertEqual(f.read(), PARENTS_RULES)
        with open(p.file(DATA + "/conf.dat"), "rb") as f:
            self.assertEqual(f.read(), b"LIMIT10800\r\n")
        os.remove(p.file("drive_c/icacls-fail-at.txt"))
        self.assertEqual(p.run(windows_path(self.program + "/uninstall.exe"), "/S"), 0)
        self.check_nothing_left(self.program)

    def test_a_zone_with_daylight_saving_switched_off_is_stored_so_and_the_guard_keeps_to_it(self):
        # "Adjust for daylight saving time automatically" off, as an
        # administrator switches it. (Wine sets the zone's name from the
        # machine's own zone at each start; the setting stays as written.)
        p = self.prefix
        self.assertEqual(p.run("reg", "add", "HKLM\\" + TIME_ZONE_KEY, "/v", "DynamicDaylightTimeDisabled", "/t",
                               "REG_DWORD", "/d", "1", "/f"), 0)
        self.assertEqual(p.run(self.setup_exe, "/S"), 0)
        zone = re.search(r'"TimeZoneKeyName"="([^"]+)"', p.registry_key(TIME_ZONE_KEY)).group(1)
        stored = p.registry_key(self.guard_key) or ""
        self.assertIn(f'"TimeZoneKeyName"="{zone}"', stored)
        self.assertIn('"DynamicDaylightTimeDisabled"=dword:00000001', stored)
        self.assertIn(f"the guard's day is in the time zone {zone}, without daylight saving",
                      p.guard_zone_line(windows_path(self.program + "/daylimit-guard.exe")) or "")

    def test_a_failing_step_undoes_the_install(self):
        p = self.prefix
        cases = [
            # the icacls call that fails, the path it is on, a data folder made before
            (1, self.program, False),  # the first: the install folder's owner
            (4, DATA, False),  # the data folder's owner
            (10, GUARD_STATE, False),  # the last: the service and its Safe Mode keys are there by then
            (10, GUARD_STATE, True),
        ]
        for call, path, premade in cases:
            with self.subTest(call=call, premade=premade):
                if premade:
                    os.makedirs(p.file(DATA))
                    with open(p.file(DATA + "/conf.dat"), "w") as conf:
                        conf.write("LIMIT600\r\n")
                p.fail_icacls_at(call)
                self.assertNotEqual(p.run(self.setup_exe, "/S"), 0)
                steps = icacls_steps(p.tool_calls("icacls"))
                self.assertEqual(len(steps), call, "the install went on after the failure")
                self.assertEqual(steps[-1][0], windows_path(path).lower())
                for key in (self.uninstall_key, GUARD_SERVICE_KEY, GUARD_EVENT_SOURCE_KEY, self.guard_key,
                            *SAFEBOOT_KEYS):
                    self.assertIsNone(p.registry_key(key), key)
                self.assertNotIn("HiberbootEnabled", p.registry_key(POWER_KEY) or "")
                for gone in (self.program, STARTUP_LINK, GUARD_STATE):
                    self.assertFalse(os.path.exists(p.file(gone)), gone)
                if premade:
                    # The folder set aside came back as it was.
                    with open(p.file(DATA + "/conf.dat"), "rb") as f:
                        self.assertEqual(f.read(), b"LIMIT600\r\n")
                    self.assertFalse(os.path.exists(p.file(DATA_ASIDE)))
                    shutil.rmtree(p.file(DATA))
                else:
                    self.assertFalse(os.path.exists(p.file(DATA)))
                os.remove(p.file("drive_c/icacls-request-w.txt"))

    def service_exe(self):
        """The exe the guard's service runs (its ImagePath without the
        quotes), in lower case, or None."""
        service = self.prefix.registry_key(GUARD_SERVICE_KEY) or ""
        found = re.search(r'^"ImagePath"=(?:str\(2\):)?"\\"(.*)\\""$', service, re.MULTILINE)
        return found and found.group(1).replace("\\\\", "\\").lower()

    def guard_exes(self):
        """The guard's exes in the install folder."""
        return sorted(name for name in os.listdir(self.prefix.file(self.program)) if name.startswith("daylimit-guard"))

    def check_guard_kept(self, exe):
        """The guard's service runs exe, registered for Safe Mode, with its
        event source and the uninstall entry's mark. (Wine writes the
        registry out once its last program has ended.)"""
        p = self.prefix
        self.assertEqual(self.service_exe(), exe.lower())
        self.assertTrue(os.path.isfile(p.file(self.program + "/" + exe.rpartition("\\")[2])), exe)
        for key in SAFEBOOT_KEYS:
            self.assertIn('@="Service"', p.registry_key(key) or "", key)
        self.assertIn(f'"EventMessageFile"=str(2):"{reg_text(exe)}"', p.registry_key(GUARD_EVENT_SOURCE_KEY) or "")
        self.assertIn('"Guard"=dword:00000001', p.registry_key(self.uninstall_key) or "")

    def test_an_upgrade_with_the_guards_exe_held_keeps_the_guard(self):
        """A standard user may read the guard's exe, so may hold it open
        without sharing write or delete: then it can be neither replaced nor
        deleted. The upgrade puts the new exe beside it and runs that one; a
        step that fails on the way leaves the old guard as it was. Either way
        the guard stays registered, for Safe Mode too, and running; a later
        run, with nothing held, removes what was left beside it."""
        if not FILE_HOLDER:
            self.skipTest("run by CTest, which names file_holder.exe")
        program = self.program
        held = windows_path(program + "/daylimit-guard.exe")
        cases = [
            # the icacls call of the upgrade that fails, the guard that runs after it, the limit then
            (None, windows_path(program + "/daylimit-guard-1.exe"), b"LIMIT10800\r\n"),
            (10, held, b"LIMIT7200\r\n"),  # the last: the service was pointed at the new exe by then
        ]
        for fail_at, runs, conf in cases:
            with self.subTest(failing_step=fail_at):
                self.prefix = p = Prefix()
                self.addCleanup(p.close)
                self.assertEqual(p.run(self.setup_exe, "/S"), 0)
                os.remove(p.file("drive_c/icacls-request-w.txt"))
                if fail_at:
                    p.fail_icacls_at(fail_at)
                p.hold(program + "/daylimit-guard.exe")
                self.assertEqual(p.run(self.setup_exe, "/S", "/HOURS=3") == 0, fail_at is None)
                running = p.running_programs()
                self.assertIn(runs.lower(), running)
                self.assertEqual(held.lower() in running, runs == held)
                self.assertEqual(self.guard_exes(), sorted({"daylimit-guard.exe", runs.rpartition("\\")[2]}))
                with open(p.file(DATA + "/conf.dat"), "rb") as f:
                    self.assertEqual(f.read(), conf)
                p.release()
                self.check_guard_kept(runs)
                if fail_at:
                    os.remove(p.file("drive_c/icacls-fail-at.txt"))
                self.assertEqual(p.run(self.setup_exe, "/S"), 0)
                self.assertEqual(self.service_exe(), held.lower())
                if fail_at is None:
                    self.assertEqual(self.guard_exes(), ["daylimit-guard.exe"])
                self.assertEqual(p.run(windows_path(program + "/uninstall.exe"), "/S"), 0)
                self.check_nothing_left(program)

    def test_links_in_a_data_folder_made_before_are_not_followed(self):
        """A standard user may make the data folder before the install and put
        links in it that lead elsewhere (a junction on Windows, a symbolic
        link under Wine). The folder is set aside whole and a fresh one made:
        no step walks that tree, so nothing elsewhere changes owner or is
        deleted, then or at the uninstall."""
        data = windows_path(DATA).lower()
        aside = windows_path(DATA_ASIDE).lower()
        for link in ("saves", "guard", "guard/saves"):
            with self.subTest(link=link):
                self.prefix = p = Prefix()
                self.addCleanup(p.close)
                elsewhere = p.file("drive_c/elsewhere")
                os.makedirs(elsewhere)
                with open(os.path.join(elsewhere, "keep.txt"), "w") as keep:
                    keep.write("keep")
                os.makedirs(os.path.dirname(p.file(f"{DATA}/{link}")), exist_ok=True)
                os.symlink(elsewhere, p.file(f"{DATA}/{link}"))
                with open(p.file(DATA + "/conf.dat"), "w") as planted:
                    planted.write("LIMIT86400\r\n")
                self.assertEqual(p.run(self.setup_exe, "/S"), 0)
                self.assertEqual(os.listdir(elsewhere), ["keep.txt"])
                self.assertTrue(os.path.islink(p.file(f"{DATA_ASIDE}/{link}")))
                self.assertFalse(os.path.islink(p.file(f"{DATA}/{link}")))
                self.assertFalse(os.path.exists(p.file(DATA + "/saves")))
                walked = [(path, words) for path, words in icacls_steps(p.tool_calls("icacls"))
                          if (path == data or path.startswith(data + "\\")) and "/T" in words
                          or path.startswith((aside, "c:\\elsewhere"))]
                self.assertEqual(walked, [])
                self.check_guard(self.program, True)
                self.check_folders(self.program)
                self.assertEqual(p.run(windows_path(self.program + "/uninstall.exe"), "/S"), 0)
                self.check_nothing_left(self.program)
                self.assertEqual(os.listdir(elsewhere), ["keep.txt"])
                self.assertTrue(os.path.islink(p.file(f"{DATA_ASIDE}/{link}")))

    def test_a_bad_silent_limit_installs_nothing(self):
        for arguments in (["/HOURS=0", "/MINUTES=0"], ["/HOURS=1", "/MINUTES=60"], ["/HOURS=25"],
                          ["/HOURS=two"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.prefix.run(self.setup_exe, "/S", *arguments), 2)
                self.assertFalse(os.path.exists(self.prefix.file(self.program)))
                self.assertFalse(os.path.exists(self.prefix.file(DATA)))


class InstallerLanguageTest(unittest.TestCase):
    """The installer speaks Chinese on a Chinese Windows, English elsewhere:
    its window's title, as Wine shows it on an X display."""

    def test_the_title_is_in_the_language_of_the_system(self):
        if not INSTALLER:
            self.skipTest("run by CTest in the Windows build trees")
        if not os.path.exists(INSTALLER):
            self.skipTest("no installer: run scripts/package.sh first")
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
        import harness
        display = harness.Display()
        self.addCleanup(display.close)
        for locale, title in (("zh_CN.UTF-8", "daylimit 1.0.0 安装"), ("en_US.UTF-8", "daylimit 1.0.0 Setup"),
                              ("de_DE.UTF-8", "daylimit 1.0.0 Setup")):
            with self.subTest(locale=locale):
                prefix = Prefix(display)
                self.addCleanup(prefix.close)
                prefix.env["LC_ALL"] = locale
                installer = subprocess.Popen([WINE, INSTALLER], env=prefix.env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL, start_new_session=True)
                self.addCleanup(harness.stop_process, installer)
                shown = harness.wait_until(lambda: display.find_windows(name="^daylimit"), 30)
                self.assertTrue(shown, "the installer's window did not appear")
                names = {display.run(["xdotool", "getwindowname", str(window)]).strip() for window in shown}
                self.assertIn(title, names)
                harness.stop_process(installer)
                subprocess.run([WINESERVER, "-k"], env=prefix.env, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main()
