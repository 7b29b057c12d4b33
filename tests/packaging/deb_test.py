"""The Linux package: what the release .deb holds, and a package built the
same way but with the stand-in shutdown tool, installed with dpkg, started
by its autostart entry under Xvfb, then removed and purged.

The installed program is checked to name the stand-in before it is ever
started: the release package asks the real shutdown tool, and this machine
must not be shut down by a test.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

STANDIN = os.path.join(ROOT, "tests", "support", "shutdown_standin.sh")
FILES = ["./usr/bin/daylimit", "./usr/bin/daylimit-session", "./etc/daylimit/conf.dat", "./etc/daylimit/rules.txt",
         "./etc/xdg/autostart/daylimit.desktop", "./usr/sbin/daylimit-guard",
         "./lib/systemd/system/daylimit-guard.service", "./lib/systemd/system/daylimit-guard.socket",
         "./usr/bin/daylimit-notify",
         "./etc/xdg/autostart/daylimit-notify.desktop", "./etc/profile.d/daylimit-notify.sh",
         "./lib/x86_64-linux-gnu/security/pam_daylimit.so", "./usr/share/pam-configs/daylimit",
         "./usr/sbin/daylimit-web", "./lib/systemd/system/daylimit-web.socket",
         "./lib/systemd/system/daylimit-web.service"]
UNIT = "/lib/systemd/system/daylimit-guard.service"
GUARD_SOCKET = "/lib/systemd/system/daylimit-guard.socket"
WEB_SOCKET = "/lib/systemd/system/daylimit-web.socket"
WEB_UNIT = "/lib/systemd/system/daylimit-web.service"
WEB_ENABLED = "/etc/systemd/system/sockets.target.wants/daylimit-web.socket"
ENABLED = "/etc/systemd/system/multi-user.target.wants/daylimit-guard.service"
STATE = "/var/lib/daylimit"
# systemd-analyze rates a service's exposure from 0 (safe) to 10. The page
# serves the network, which the guard does not.
MOST_EXPOSURE = 1.0
MOST_WEB_EXPOSURE = 2.0


def run(*args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs).stdout


def release_package():
    found = sorted(glob.glob(os.path.join(ROOT, "dist", "daylimit_*_amd64.deb")))
    if not found:
        raise unittest.SkipTest("no release package: run scripts/package.sh first")
    return found[-1]


def standin_package():
    tree = os.path.join(ROOT, "build", "package-linux-test")
    output = os.path.join(tree, "dist")
    run("cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DCMAKE_INSTALL_PREFIX=/usr", "-DDAYLIMIT_BUILD_TESTS=OFF",
        f"-DDAYLIMIT_SHUTDOWN_TOOL={STANDIN}", f"-DDAYLIMIT_PACKAGE_OUTPUT={output}")
    run("cmake", "--build", tree, "--target", "daylimit", "daylimit_guard_program", "daylimit_notify", "pam_daylimit",
        "daylimit_web_program")
    shutil.rmtree(output, ignore_errors=True)
    run("cpack", "-G", "DEB", cwd=tree)
    return glob.glob(os.path.join(output, "daylimit_*_amd64.deb"))[0]


class ReleasePackageTest(unittest.TestCase):
    def test_holds_the_program_the_defaults_and_the_autostart_entry(self):
        deb = release_package()
        listing = run("dpkg-deb", "-c", deb)
        for name in FILES:
            self.assertIn(name, listing)
        depends = run("dpkg-deb", "-f", deb, "Depends")
        self.assertIn("fonts-wqy-microhei", depends)
        self.assertIn("libgtk-3-0", depends)
        # pam-auth-update puts the log-in check in the stack; the guard opens
        # libsystemd itself, so no link of its would bring it.
        names = {alternative.split()[0] for part in depends.split(",") for alternative in part.split("|")}
        self.assertLessEqual({"libpam-runtime", "libsystemd0"}, names, depends)
        # daylimit-web and the guard's certificate: Debian's OpenSSL 3.
        self.assertIn("libssl3", names, depends)
        conffiles = run("sh", "-c", f"dpkg-deb --info '{deb}' conffiles")
        self.assertIn("/etc/daylimit/conf.dat", conffiles)
        self.assertIn("/etc/daylimit/rules.txt", conffiles)
        # The release programs ask the system's shutdown tool.
        with tempfile.TemporaryDirectory() as folder:
            run("dpkg-deb", "-x", deb, folder)
            for program in ("usr/bin/daylimit", "usr/sbin/daylimit-guard"):
                with open(os.path.join(folder, program), "rb") as binary:
                    self.assertIn(b"/sbin/shutdown", binary.read(), program)
            with open(os.path.join(folder, "etc/xdg/autostart/daylimit.desktop")) as entry:
                self.assertIn("Exec=/usr/bin/daylimit-session", entry.read())
            # The guard's example rules: the Windows installer's text, with
            # Linux line ends and no byte order mark.
            with open(os.path.join(folder, "etc/daylimit/rules.txt"), "rb") as shipped, \
                    open(os.path.join(ROOT, "packaging", "windows", "rules.txt"), "rb") as windows:
                self.assertEqual(shipped.read(), windows.read().removeprefix(b"\xef\xbb\xbf").replace(b"\r\n", b"\n"))
            with open(os.path.join(folder, UNIT.lstrip("/"))) as unit:
                text = unit.read()
            self.assertIn("ExecStart=/usr/sbin/daylimit-guard\n", text)
            self.assertIn("Restart=always\n", text)
            self.assertIn("RuntimeDirectory=daylimit\nRuntimeDirectoryMode=0755\n", text)
            self.assertIn("StateDirectoryMode=0700\n", text)
            # The page: its own user, started by its socket on 8427 only.
            with open(os.path.join(folder, WEB_UNIT.lstrip("/"))) as unit:
                text = unit.read()
            self.assertIn("ExecStart=/usr/sbin/daylimit-web\n", text)
            self.assertIn("User=daylimit-web\n", text)
            with open(os.path.join(folder, WEB_SOCKET.lstrip("/"))) as unit:
                self.assertIn("ListenStream=8427\n", unit.read())
            with open(os.path.join(folder, "etc/xdg/autostart/daylimit-notify.desktop")) as entry:
                self.assertIn("Exec=/usr/bin/daylimit-notify\n", entry.read())
            # The log-in check: a PAM module whose one way in is PAM's account
            # entry, put in the account stack by pam-auth-update.
            module = os.path.join(folder, "lib/x86_64-linux-gnu/security/pam_daylimit.so")
            with open(module, "rb") as binary:
                header = binary.read(18)
            self.assertEqual((header[:4], header[16]), (b"\x7fELF", 3), "not a shared object")  # ET_DYN
            exported = run("nm", "-D", "--defined-only", module)
            self.assertEqual([line.split()[-1] for line in exported.splitlines() if " T " in line], ["pam_sm_acct_mgmt"],
                             exported)
            with open(os.path.join(folder, "usr/share/pam-configs/daylimit")) as config:
                stack = config.read()
            self.assertRegex(stack, r"(?m)^Account-Type: Additional$")
            self.assertRegex(stack, r"(?m)^Account:\n\s+required\s+pam_daylimit\.so$")
        for script in ("postinst", "prerm", "postrm"):
            self.assertIn("daylimit-guard.service", run("sh", "-c", f"dpkg-deb --info '{deb}' {script}"))


class InstalledPackageTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if subprocess.run(["dpkg", "-s", "daylimit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            self.skipTest("daylimit is installed on this machine already; not touching it")
        self.deb = standin_package()
        self.addCleanup(lambda: subprocess.run(["dpkg", "--purge", "daylimit"], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

    def test_installs_starts_at_login_in_its_folder_and_removes_cleanly(self):
        run("dpkg", "-i", self.deb)
        for program in ("/usr/bin/daylimit", "/usr/sbin/daylimit-guard"):
            with open(program, "rb") as binary:
                body = binary.read()
            self.assertIn(STANDIN.encode(), body, program)
            self.assertNotIn(b"/sbin/shutdown", body, program)

        # The guard's unit is enabled for every boot; no systemd runs here to
        # start it. It passes systemd's checks and its sandbox rates as safe.
        self.assertTrue(os.path.islink(ENABLED))
        self.assertEqual(os.path.realpath(ENABLED), os.path.realpath(UNIT))
        run("systemd-analyze", "verify", UNIT, GUARD_SOCKET)
        rating = run("systemd-analyze", "security", "--offline=yes", UNIT)
        exposure = float(rating.rsplit("Overall exposure level for daylimit-guard.service:", 1)[1].split()[0])
        self.assertLessEqual(exposure, MOST_EXPOSURE, rating[-2000:])

        # The page is off: its socket is not enabled, and its user is made.
        self.assertFalse(os.path.lexists(WEB_ENABLED))
        run("getent", "passwd", "daylimit-web")
        run("systemd-analyze", "verify", WEB_SOCKET, WEB_UNIT)
        rating = run("systemd-analyze", "security", "--offline=yes", WEB_UNIT)
        exposure = float(rating.rsplit("Overall exposure level for daylimit-web.service:", 1)[1].split()[0])
        self.assertLessEqual(exposure, MOST_WEB_EXPOSURE, rating[-2000:])

        with open("/etc/xdg/autostart/daylimit.desktop") as entry:
            command = [line.split("=", 1)[1].strip() for line in entry if line.startswith("Exec=")][0]
        home = tempfile.mkdtemp(prefix="daylimit-home-")
        self.addCleanup(shutil.rmtree, home, True)
        display = harness.Display(window_manager=True)
        self.addCleanup(display.close)
        env = display.env(HOME=home, LC_ALL="en_US.UTF-8")
        env.pop("XDG_DATA_HOME", None)
        process = subprocess.Popen(command.split(), cwd="/", env=env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, process)
        window = harness.wait_until(lambda: display.find_windows(pid=process.pid, name="^Form1$"), 10)
        self.assertTrue(window, "the window did not appear")
        data = os.path.join(home, ".local", "share", "daylimit")
        with open(os.path.join(data, "conf.dat"), "rb") as copy, open("/etc/daylimit/conf.dat", "rb") as default:
            self.assertEqual(copy.read(), default.read())
        self.assertTrue(os.path.isfile(os.path.join(data, "record.txt")))
        self.assertEqual(os.readlink(f"/proc/{process.pid}/cwd"), data)
        harness.stop_process(process)

        # The record the guard keeps under systemd outlives a removal, not a purge.
        os.makedirs(STATE, exist_ok=True)
        with open(os.path.join(STATE, "record.txt"), "wb") as record:
            record.write(b"3/5/24*60\r\n")
        run("dpkg", "-r", "daylimit")
        for gone in ("/usr/bin/daylimit", "/usr/bin/daylimit-session", "/usr/sbin/daylimit-guard", UNIT,
                     "/usr/bin/daylimit-notify", "/etc/profile.d/daylimit-notify.sh", "/usr/sbin/daylimit-web",
                     WEB_SOCKET, WEB_UNIT):
            self.assertFalse(os.path.exists(gone), gone)
        self.assertFalse(os.path.lexists(ENABLED))
        self.assertTrue(os.path.exists(os.path.join(STATE, "record.txt")))
        run("dpkg", "--purge", "daylimit")
        self.assertFalse(os.path.exists("/etc/daylimit"))
        self.assertFalse(os.path.exists("/etc/xdg/autostart/daylimit.desktop"))
        self.assertFalse(os.path.exists(STATE))


if __name__ == "__main__":
    unittest.main()
