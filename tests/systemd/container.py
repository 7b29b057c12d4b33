"""Debian 12 booted with systemd-nspawn: a real systemd, logind and polkit
for the package's tests.

The tree is made once with debootstrap (with the .deb's dependencies in it,
so a booted copy needs no network) and kept in the cache folder; each test
boots a copy of it with a private network, as PID 1 of its own PID
namespace. Nothing that could power anything off runs before that has been
checked: see Container.verify_isolated.

Run alone:
  python3 tests/systemd/container.py cannot-boot
    prints why this machine cannot boot a container, or nothing (exit 1);
  python3 tests/systemd/container.py shell [PACKAGE.deb]
    boots a copy of the tree (the package installed when given) and opens
    a root shell in it; leaving the shell powers it off and removes it.
"""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CACHE = os.environ.get("DAYLIMIT_SYSTEMD_CACHE", "/var/cache/daylimit-systemd-test")
BASE = os.path.join(CACHE, "base")
SUITE = "bookworm"
# What the guard's world needs beyond a minimal Debian: systemd as init,
# the system bus, logind sessions through PAM, and polkit to refuse users;
# atd and cron, whose jobs run outside any session of their user.
INCLUDE = ["systemd", "systemd-sysv", "dbus", "libpam-systemd", "polkitd", "pkexec", "at", "cron"]
# Bumped when the way the tree is made changes, so old caches are remade.
TREE_VERSION = "2"
# Where each boot gets cgroups of its own: the unified hierarchy alone, or
# (as on the machines this was made on) systemd's v1 one and the unified one.
CGROUP_ROOTS = (["/sys/fs/cgroup"] if os.path.exists("/sys/fs/cgroup/cgroup.procs")
                else ["/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified"])
# The boots of one cache have cgroups of their own name: runs from other
# caches at the same time are neither joined nor taken for leftovers.
CGROUP_PREFIX = "daylimit-" + hashlib.sha1(os.path.abspath(CACHE).encode()).hexdigest()[:8] + "-"


def read_text(path):
    """A small file's text, or None when it is missing."""
    try:
        with open(path) as source:
            return source.read()
    except FileNotFoundError:
        return None


def log(text):
    print(f"[systemd] {text}", flush=True)


def run(args, **kwargs):
    """Runs a host command; its output on failure."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed with {done.returncode}:\n{done.stdout}")
    return done.stdout


def cannot_boot():
    """Why this machine cannot boot a container, or None."""
    if os.geteuid() != 0:
        return "not root"
    if shutil.which("systemd-nspawn") is None or shutil.which("debootstrap") is None:
        return "systemd-nspawn or debootstrap is missing"
    if not os.path.isdir("/sys/fs/cgroup"):
        return "no cgroup file system"
    if subprocess.run(["unshare", "--pid", "--net", "--mount", "--fork", "true"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return "the kernel refuses new PID, network or mount namespaces here"
    return None


def archive():
    """The Debian archive apt already uses on this machine."""
    targets = run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE)"]).split("\n")
    for line in targets:
        uri, _, release = line.partition(" ")
        if release == SUITE:
            return uri
    return "http://deb.debian.org/debian/"


def in_own_cgroup(name):
    """A preexec function putting the nspawn process in cgroups of its own:
    no machined runs on the host to make its scope."""
    def enter():
        for root in CGROUP_ROOTS:
            if os.path.isdir(root):
                folder = os.path.join(root, name)
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "cgroup.procs"), "w") as procs:
                    procs.write(str(os.getpid()))
    return enter


def remove_cgroups(name):
    for root in CGROUP_ROOTS:
        top = os.path.join(root, name)
        # Innermost first: a cgroup is removed only when it has no children.
        for folder, _, _ in sorted(os.walk(top), key=lambda entry: -entry[0].count("/")):
            try:
                os.rmdir(folder)
            except OSError:
                pass


def leftovers():
    """What a boot of the harness left: copies of the tree, cgroups, and
    nspawn processes in them."""
    left = [os.path.join(CACHE, "run", entry) for entry in os.listdir(os.path.join(CACHE, "run"))] \
        if os.path.isdir(os.path.join(CACHE, "run")) else []
    for root in CGROUP_ROOTS:
        if os.path.isdir(root):
            left += [os.path.join(root, entry) for entry in os.listdir(root) if entry.startswith(CGROUP_PREFIX)]
    return left


def nspawn(tree, name, args, evidence):
    """Runs a command in the tree without booting it (the host's network)."""
    with open(evidence, "a") as output:
        done = subprocess.run(["systemd-nspawn", "--register=no", "--keep-unit", "-q", "-D", tree, "-M", name, *args],
                              stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                              preexec_fn=in_own_cgroup(CGROUP_PREFIX + name))
    remove_cgroups(CGROUP_PREFIX + name)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed in the tree with {done.returncode}; see {evidence}")


def ensure_base(deb, evidence):
    """The kept tree, made when missing, with the .deb's dependencies."""
    stamp = os.path.join(BASE, ".daylimit-tree")
    if read_text(stamp) != TREE_VERSION:
        partial = BASE + ".new"
        shutil.rmtree(partial, ignore_errors=True)
        shutil.rmtree(BASE, ignore_errors=True)
        os.makedirs(CACHE, exist_ok=True)
        log(f"making the Debian 12 tree in {BASE} (a few minutes, once)")
        with open(evidence, "a") as output:
            subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(INCLUDE), SUITE, partial,
                            archive()], stdout=output, stderr=subprocess.STDOUT, check=True)
        # A journal kept on disk can be read after the container is off.
        os.makedirs(os.path.join(partial, "var/log/journal"), exist_ok=True)
        with open(os.path.join(partial, ".daylimit-tree"), "w") as mark:
            mark.write(TREE_VERSION)
        os.rename(partial, BASE)
    if deb is None:
        return
    # The dependencies, installed with the package itself once, then the
    # package purged again: each test installs it as a parent would.
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    depends_stamp = os.path.join(BASE, ".daylimit-depends")
    if read_text(depends_stamp) == depends:
        return
    log("installing the package's dependencies into the tree")
    shutil.copy(deb, os.path.join(BASE, "root", "daylimit.deb"))
    environment = ["--setenv=DEBIAN_FRONTEND=noninteractive"]
    nspawn(BASE, "daylimit-base", [*environment, "apt-get", "update", "-qq"], evidence)
    nspawn(BASE, "daylimit-base", [*environment, "apt-get", "install", "-y", "-qq", "--no-install-recommends",
                                   "/root/daylimit.deb"], evidence)
    nspawn(BASE, "daylimit-base", [*environment, "dpkg", "--purge", "daylimit"], evidence)
    nspawn(BASE, "daylimit-base", ["apt-get", "clean"], evidence)
    os.unlink(os.path.join(BASE, "root", "daylimit.deb"))
    with open(depends_stamp, "w") as mark:
        mark.write(depends)


class Container:
    """A copy of the tree, booted and stopped by the test."""

    def __init__(self, name, evidence_folder):
        self.name = name
        self.tree = os.path.join(CACHE, "run", name)
        self.evidence_folder = evidence_folder
        self.process = None
        self.leader = None
        self.boot_seconds = None
        self.boots = 0
        shutil.rmtree(self.tree, ignore_errors=True)
        os.makedirs(os.path.dirname(self.tree), exist_ok=True)
        run(["cp", "-a", "--reflink=auto", BASE, self.tree])

    # Booting and stopping.
    def boot(self):
        self.boots += 1
        self.console = os.path.join(self.evidence_folder, f"{self.name}-console-{self.boots}.log")
        started = time.monotonic()
        with open(self.console, "w") as console:
            self.process = subprocess.Popen(
                ["systemd-nspawn", "--register=no", "--keep-unit", "-b", "-D", self.tree, "-M", self.name,
                 "--private-network", "--console=read-only"],
                stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT,
                preexec_fn=in_own_cgroup(self.cgroup()))
        self.leader = self.find_leader(deadline=time.monotonic() + 30)
        self.verify_isolated()
        state = ""
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            state = self.run(["systemctl", "is-system-running"], check=False).strip()
            if state in ("running", "degraded"):
                break
            time.sleep(0.2)
        else:
            raise RuntimeError(f"the container did not finish booting: {state}; console in {self.console}")
        self.boot_seconds = time.monotonic() - started
        log(f"{self.name} booted in {self.boot_seconds:.1f} s ({state})")
        if state == "degraded":
            log("failed units:\n" + self.run(["systemctl", "--failed", "--no-legend"], check=False))

    def cgroup(self):
        return CGROUP_PREFIX + self.name

    def find_leader(self, deadline):
        """The container's PID 1 as the host sees it: the process under
        nspawn whose PID in its own namespace is 1."""
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"systemd-nspawn ended with {self.process.returncode}; console in {self.console}")
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/status") as status:
                        fields = dict(line.split(":", 1) for line in status if ":" in line)
                except OSError:
                    continue
                ids = fields.get("NSpid", "").split()
                if len(ids) >= 2 and ids[-1] == "1" and self.descends_from_nspawn(int(entry)):
                    return int(entry)
            time.sleep(0.05)
        raise RuntimeError("no PID 1 of the container found")

    def descends_from_nspawn(self, pid):
        while pid > 1:
            if pid == self.process.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    pid = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False
        return False

    def verify_isolated(self):
        """The safety gate: PID 1 is systemd, in PID and network namespaces
        that are not the host's. Raises otherwise, before any test runs."""
        host_pid = os.readlink("/proc/self/ns/pid")
        host_net = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 30
        while True:
            with open(f"/proc/{self.leader}/comm") as comm:
                name = comm.read().strip()
            if name == "systemd" or time.monotonic() > deadline:
                break
            time.sleep(0.05)  # nspawn's child becomes systemd by exec
        pid_ns = os.readlink(f"/proc/{self.leader}/ns/pid")
        net_ns = os.readlink(f"/proc/{self.leader}/ns/net")
        if name != "systemd" or pid_ns == host_pid or net_ns == host_net or self.leader == 1:
            self.kill()
            raise RuntimeError(f"container not isolated: PID 1 is {name!r}, pid {pid_ns} (host {host_pid}), "
                               f"net {net_ns} (host {host_net})")
        with open(f"/proc/{self.leader}/net/dev") as devices:
            interfaces = sorted(line.split(":")[0].strip() for line in devices.readlines()[2:])
        if interfaces != ["lo"]:
            self.kill()
            raise RuntimeError(f"container network is not private: {interfaces}")
        self.isolation = f"PID 1 systemd, {pid_ns} and {net_ns} of its own, interfaces {interfaces}"

    def wait_off(self, timeout):
        """Waits for the container to power itself off; True when it did."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return False
        self.ended()
        return True

    def ended(self):
        self.leader = None
        remove_cgroups(self.cgroup())

    def running(self):
        return self.process is not None and self.process.poll() is None

    def kill(self):
        """Stops the container: a clean power-off asked of nspawn, then a kill."""
        if not self.running():
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.ended()

    def remove(self):
        self.kill()
        shutil.rmtree(self.tree, ignore_errors=True)

    # Inside.
    def run(self, args, check=True, input=None):
        """Runs a command inside the booted container as root; its output."""
        code, output = self.status(args, input)
        if check and code != 0:
            raise AssertionError(f"{' '.join(args)} failed with {code}:\n{output}")
        return output

    def status(self, args, input=None):
        """Runs a command inside; returns (exit code, output)."""
        done = subprocess.run(["nsenter", "-t", str(self.leader), "-a", "--", *args], input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        return done.returncode, done.stdout

    def path(self, inside):
        """A file of the tree as the host sees it (also when off)."""
        return os.path.join(self.tree, inside.lstrip("/"))

    def journal(self, unit="daylimit-guard"):
        """The unit's journal across all boots of this tree, readable when
        the container is off: (realtime, uptime, message), times in seconds.
        The uptime is the host's, which the container shares."""
        output = run(["journalctl", "-D", self.path("/var/log/journal"), "-u", unit, "-o", "json",
                      "--output-fields=MESSAGE", "--no-pager"])
        entries = []
        for line in output.splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE", "")
            if isinstance(message, list):
                message = bytes(message).decode("utf-8", "replace")
            entries.append((int(entry["__REALTIME_TIMESTAMP"]) / 1e6, int(entry["__MONOTONIC_TIMESTAMP"]) / 1e6,
                            message))
        return entries

    def journal_text(self, unit="daylimit-guard"):
        return "\n".join(f"{time.strftime('%H:%M:%S', time.localtime(when))}.{int(when * 1000) % 1000:03d} "
                         f"[{uptime:.3f}] {message}" for when, uptime, message in self.journal(unit))


def shell(deb):
    """A root shell in a booted copy, to look around."""
    evidence = tempfile.mkdtemp(prefix="daylimit-shell-")
    ensure_base(deb, os.path.join(evidence, "tree.log"))
    box = Container("daylimit-shell", evidence)
    try:
        if deb:
            shutil.copy(deb, box.path("/root/" + os.path.basename(deb)))
        box.boot()
        if deb:
            box.run(["apt-get", "install", "-y", "-q", "/root/" + os.path.basename(deb)])
        log(f"inside: nsenter -t {box.leader} -a; console in {box.console}")
        subprocess.run(["nsenter", "-t", str(box.leader), "-a", "--", "/bin/bash", "-l"])
    finally:
        box.remove()


if __name__ == "__main__":
    if sys.argv[1:] == ["cannot-boot"]:
        reason = cannot_boot()
        if reason:
            print(reason)
        sys.exit(0 if reason else 1)
    if sys.argv[1:2] == ["shell"]:
        shell(os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None)
        sys.exit(0)
    sys.exit(__doc__)
