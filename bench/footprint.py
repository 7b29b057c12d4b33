"""The Linux programs' footprint, side by side on one Xvfb display.

The programs to measure come as data: --programs names a JSON file holding a
list of entries, one a program, so that a program is added by adding an
entry (scripts/bench.sh writes the list). An entry's keys:

  name       the row's name
  role       product  daylimit: its goals are checked
             bare     the bare GTK 3 window daylimit is held against
             floor    the physical floor (an Xlib window)
             guard    daylimit's guard: its goals are checked
             notifier daylimit-notify, in every session: its goals are checked
             other    measured and shown, held against nothing (peers)
  command    the command line, a list; "{folder}" stands for the program's
             own folder
  env        variables added to the environment ("{folder}" as above)
  display    true (the default): runs on the display; false: runs with no
             DISPLAY at all
  window     true: has a window, waited for before the next program starts
  files      {name: text} written into the program's folder, its current folder
  shutdown_check  true: refused unless its file is free of real shutdown tools
  attach     the name of a running process to measure instead of starting
             one (a system service); its peak is since its own start, and its
             CPU time counts from the moment it is attached
  skip       why it is not measured: shown in its row in place of numbers

The programs are started one after another, each in a folder of its own,
all on one D-Bus session bus of the benchmark's own, as on a desktop. A
program with a window is waited for before the next starts, and the root
window's GDK_VISUALS property is removed before each start: GDK caches there
the visuals it chose by probing OpenGL, and a GTK program that finds them
skips the probe, so each program meets the display as the first one of a
session does. Each program is then sampled twice from /proc, at SETTLE
seconds after its start and at its end (its start plus --seconds):

  peak RSS    VmHWM, the resident set's high-water mark
  final RSS   VmRSS at the end
  anon RSS    RssAnon at the end: the program's own heap and stacks, without
              the shared library and font pages that make up most of RSS
  CPU s       utime + stime of /proc/<pid>/stat (all threads, clock ticks)
  wake-ups    voluntary context switches of all live threads between the
              two samples, per minute: how often the program goes to sleep
              and is woken

and the tables show them with daylimit's ratios to the bare GTK window and
to the floor, whether daylimit's (and the guard's) goals are met, and
details (USS, file-backed RSS, the moment the window was first on screen).
Goals are printed as met or not, never turned into a failure.

Usage: footprint.py --programs FILE [--seconds 60] [--window-manager none|openbox]

Only the Python standard library, dbus-daemon and the tools the end-to-end
tests use (Xvfb, xdotool, xprop; openbox when asked for).
"""
import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# What a program fit to power the machine off would carry in its file.
SHUTDOWN_TOOLS = (b"/sbin/shutdown", b"/sbin/poweroff", b"/sbin/halt", b"systemctl")
# The systemctl a bench build's guard names for its web verbs, which the
# bench never runs: it does not exist.
NO_SYSTEMCTL = b"/nonexistent/daylimit-no-systemctl"
MB = 1024 * 1024
TICKS = os.sysconf("SC_CLK_TCK")
# Seconds after a start before wake-ups are counted: the start-up's own
# sleeps (loading, the first frames) are not what the program costs all day.
SETTLE = 10
PR_SET_CHILD_SUBREAPER = 36
# How long a program without a window is given before the next one starts.
NO_WINDOW_GAP = 2

# Goals: (what, the measure's key, at most), in bytes and wake-ups a minute.
PRODUCT_GOALS = (("peak RSS", "peak", 30 * MB), ("anon RSS", "anon", 6 * MB))
GUARD_GOALS = (("peak RSS", "peak", 3 * MB), ("anon RSS", "anon", 1 * MB), ("wake-ups/min", "wakeups", 60.0))
# It sits in every session all day and has nothing to do until a warning.
NOTIFIER_GOALS = (("peak RSS", "peak", 8 * MB), ("wake-ups/min", "wakeups", 0.0))


def refuse_real_shutdown(path):
    with open(path, "rb") as program:
        content = program.read().replace(NO_SYSTEMCTL, b"")
    for tool in SHUTDOWN_TOOLS:
        if tool in content:
            sys.exit(f"footprint: {path} names {tool.decode()}; only a build with a stand-in is ever started")


def status_fields(path):
    """A /proc status file: the kB fields in bytes, plain numbers as they are."""
    fields = {}
    with open(path) as status:
        for line in status:
            key, _, value = line.partition(":")
            parts = value.split()
            if len(parts) == 2 and parts[1] == "kB":
                fields[key] = int(parts[0]) * 1024
            elif len(parts) == 1 and parts[0].isdigit():
                fields[key] = int(parts[0])
    return fields


def uss(pid):
    """The pages no other process maps: what ending the program would free.

    Not PSS: PSS divides every shared page among all the processes that map
    it at that moment, so on a machine where other programs come and go
    (other tests loading the same GTK libraries) it moves by more than the
    difference being measured."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1]) * 1024
    return total


def cpu_seconds(pid):
    """utime + stime of the whole process, in seconds (clock tick resolution)."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces; the fields after it are fixed.
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def per_thread(pid, read):
    """The sum of read(task folder) over the live threads."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += read(f"/proc/{pid}/task/{task}")
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def scheduler_ns(task):
    with open(f"{task}/schedstat") as schedstat:
        return int(schedstat.read().split()[0])


def voluntary_switches(task):
    return status_fields(f"{task}/status").get("voluntary_ctxt_switches", 0)


def switch_edge(pid, longest=2.0):
    """The voluntary switch count and the moment it last went up. Counting
    between two such moments, rather than between two arbitrary ones, keeps
    the one-switch quantisation out of a once-a-second program's rate."""
    first = per_thread(pid, voluntary_switches)
    deadline = time.monotonic() + longest
    while time.monotonic() < deadline:
        time.sleep(0.001)
        now = per_thread(pid, voluntary_switches)
        if now != first:
            return now, time.monotonic()
    return first, time.monotonic()


def sample(pid, edge=False):
    """What /proc tells of a process now; with edge, at its next wake-up."""
    switches, switch_time = switch_edge(pid) if edge else (per_thread(pid, voluntary_switches), time.monotonic())
    status = status_fields(f"/proc/{pid}/status")
    return {
        "switch_time": switch_time,
        "time": time.monotonic(),
        "peak": status.get("VmHWM", 0),
        "rss": status.get("VmRSS", 0),
        "anon": status.get("RssAnon", 0),
        "file": status.get("RssFile", 0),
        "threads": status.get("Threads", 0),
        "uss": uss(pid),
        "cpu": cpu_seconds(pid),
        "sched": per_thread(pid, scheduler_ns) / 1e9,
        "switches": switches,
    }


def find_process(name):
    """The pid of the oldest running process whose command name is name."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as comm:
                    if comm.read().strip() == name[:15]:
                        found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError):
                pass
    return min(found) if found else None


def adopt_orphans():
    """Makes this process the reaper of the programs' orphans (the services
    the bus starts outlive it for a moment), so none is left a zombie where
    the system's first process does not reap."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans(timeout=2.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() > deadline:
                return
            time.sleep(0.05)


class SessionBus:
    """A D-Bus session bus of the benchmark's own, as a desktop session has:
    GTK programs reach the accessibility bus through it, and some peers do
    not run without one. Ended with all it started for the programs."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       start_new_session=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        harness.stop_process(self.daemon)
        self.daemon.stdout.close()


class Run:
    """One program: started in a folder of its own, or attached to."""

    def __init__(self, entry, display, bus, seconds):
        self.entry = entry
        self.bus = bus
        self.name = entry["name"]
        self.role = entry.get("role", "other")
        self.display = display
        self.seconds = seconds
        self.folder = None
        self.process = None
        self.pid = None
        self.errors = None
        self.failure = None
        self.on_screen = None
        self.at_window = None
        self.at_settle = None
        self.at_end = None
        self.windows = 0
        self.started = None
        self.base_cpu = 0.0

    def start(self):
        entry = self.entry
        self.started = time.monotonic()
        if entry.get("attach"):
            self.pid = find_process(entry["attach"])
            if self.pid is None:
                self.failure = f"no running {entry['attach']} process"
            else:
                self.base_cpu = cpu_seconds(self.pid)
            return
        if entry.get("shutdown_check"):
            refuse_real_shutdown(entry["command"][0])
        self.folder = tempfile.mkdtemp(prefix="daylimit-bench-")
        for file_name, content in entry.get("files", {}).items():
            with open(os.path.join(self.folder, file_name), "wb") as out:
                out.write(content.encode("utf-8"))
        if entry.get("display", True):
            env = self.display.env()
        else:
            env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        env.update({key: value.replace("{folder}", self.folder) for key, value in entry.get("env", {}).items()})
        command = [part.replace("{folder}", self.folder) for part in entry["command"]]
        self.errors = open(os.path.join(self.folder, "stderr.txt"), "w+b")
        self.process = subprocess.Popen(command, cwd=self.folder, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.errors, start_new_session=True)
        self.pid = self.process.pid

    def alive(self):
        if self.failure or self.pid is None:
            return False
        if self.process is not None:
            return self.process.poll() is None
        return os.path.exists(f"/proc/{self.pid}")

    def look_for_window(self):
        """Samples the program the first time its window is seen."""
        if self.at_window is None and self.alive() and self.display.find_windows(pid=self.pid):
            self.at_window = sample(self.pid)
            self.on_screen = time.monotonic() - self.started
        return self.at_window is not None

    def take(self, moment):
        if not self.alive():
            if not self.failure:
                code = self.process.returncode if self.process else "?"
                self.failure = f"ended before its time, exit {code}: {self.error_text()[:300] or 'no message'}"
            return
        setattr(self, f"at_{moment}", sample(self.pid, edge=True))

    def finish(self):
        if self.alive() and self.entry.get("display", True):
            self.windows = len(self.display.find_windows(pid=self.pid))
        if self.process is not None:
            harness.stop_process(self.process)

    def error_text(self):
        if not self.errors:
            return ""
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace").strip()

    def remove(self):
        if self.process is not None:
            harness.stop_process(self.process)
        if self.errors:
            self.errors.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    # What the tables show.
    def measured(self):
        return self.at_end is not None and self.at_settle is not None

    def cpu(self):
        return self.at_end["cpu"] - self.base_cpu

    def wakeups(self):
        """Voluntary context switches per minute, from the settled sample to the end."""
        span = self.at_end["switch_time"] - self.at_settle["switch_time"]
        return (self.at_end["switches"] - self.at_settle["switches"]) * 60 / span if span > 0 else 0.0

    def value(self, key):
        if key == "cpu":
            return self.cpu()
        if key == "wakeups":
            return self.wakeups()
        return self.at_end[key]


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def mb(value):
    return f"{value / MB:.2f}"


def print_tables(runs, seconds, window_manager):
    name_width = max(len(run.name) for run in runs) + 2
    name_width = max(name_width, len("daylimit / bare GTK window"))
    by_role = {run.role: run for run in runs if run.measured()}
    print()
    print(f"Footprint: {len(runs)} programs side by side on one Xvfb display "
          f"({'openbox' if window_manager == 'openbox' else 'no window manager'}), started one after another on one D-Bus session bus, "
          f"{seconds:g} s each; MB = 2^20 bytes; wake-ups = voluntary context switches of all threads from "
          f"{SETTLE} s after the start to the end, per minute")
    header = ["peak RSS MB", "final RSS MB", "anon RSS MB", f"CPU s in {seconds:g} s", "wake-ups/min"]
    print(f"| {'program':<{name_width}} | " + " | ".join(header) + " | note |")
    print(f"|{'-' * (name_width + 2)}|" + "|".join("-" * (len(h) + 1) + ":" for h in header) + "|------|")

    def row(name, cells, note=""):
        print(f"| {name:<{name_width}} | "
              + " | ".join(f"{cell:>{len(h)}}" for cell, h in zip(cells, header)) + f" | {note} |")

    for run in runs:
        if run.entry.get("skip") or not run.measured():
            row(run.name, ["-"] * len(header), run.entry.get("skip") or run.failure or "not measured")
            continue
        end = run.at_end
        note = f"attached to the running {run.entry['attach']}; CPU since then" if run.entry.get("attach") else ""
        row(run.name, [mb(end["peak"]), mb(end["rss"]), mb(end["anon"]), f"{run.cpu():.2f}",
                       f"{run.wakeups():.1f}"], note)
    product = by_role.get("product")
    if product:
        for role, label in (("bare", "daylimit / bare GTK window"), ("floor", "daylimit / Xlib floor")):
            other = by_role.get(role)
            if other:
                row(label, [ratio(product.value(key), other.value(key))
                            for key in ("peak", "rss", "anon", "cpu", "wakeups")])

    print_goals(by_role, runs)

    print()
    print("Footprint details: at the end unless named; 'at window' is the first moment the window was on "
          "screen; USS = pages no other process maps; sched = time on a CPU of the live threads "
          "(ns resolution)")
    detail = ["USS MB", "file RSS MB", "RSS at window MB", "window after s", "CPU s to window", "sched CPU s",
              "threads", "windows"]
    print(f"| {'program':<{name_width}} | " + " | ".join(detail) + " |")
    print(f"|{'-' * (name_width + 2)}|" + "|".join("-" * (len(h) + 1) + ":" for h in detail) + "|")
    for run in runs:
        if not run.measured():
            continue
        end, start = run.at_end, run.at_window
        cells = [mb(end["uss"]), mb(end["file"]), mb(start["rss"]) if start else "-",
                 f"{run.on_screen:.2f}" if start else "-", f"{start['cpu']:.2f}" if start else "-",
                 f"{end['sched']:.3f}", str(end["threads"]), str(run.windows) if run.entry.get("display", True)
                 else "-"]
        print(f"| {run.name:<{name_width}} | " + " | ".join(f"{c:>{len(h)}}" for c, h in zip(cells, detail)) + " |")


def print_goals(by_role, runs):
    product, bare, guard = by_role.get("product"), by_role.get("bare"), by_role.get("guard")
    goals = []  # (program, what, key, measured, at most, the limit as shown)
    if product:
        for what, key, limit in PRODUCT_GOALS:
            goals.append(("daylimit", what, key, product.value(key), limit, f"{mb(limit)} MB"))
        if bare:
            for what, key in (("CPU s", "cpu"), ("wake-ups/min", "wakeups")):
                goals.append(("daylimit", what, key, product.value(key), bare.value(key),
                              f"the bare GTK window's {bare.value(key):.2f}"))
    for name, run, program_goals in (("guard", guard, GUARD_GOALS),
                                     ("daylimit-notify", by_role.get("notifier"), NOTIFIER_GOALS)):
        for what, key, limit in program_goals if run else ():
            goals.append((name, what, key, run.value(key), limit,
                          f"{limit:.2f}" if key == "wakeups" else f"{mb(limit)} MB"))
    print()
    print("Goals: printed, never enforced")
    print("| program | measure | measured | at most | |")
    print("|---|---|--:|---|---|")
    for program, what, key, measured, limit, shown in goals:
        value = f"{mb(measured)} MB" if key in ("peak", "anon") else f"{measured:.2f}"
        print(f"| {program} | {what} | {value} | {shown} | {'met' if measured <= limit else 'NOT MET'} |")
    if not product:
        print("| daylimit | - | - | - | not measured |")
    guard_entries = [run for run in runs if run.role == "guard"]
    if not guard_entries:
        print("guard: not built")
    elif not guard:
        print(f"guard: not measured: {guard_entries[0].entry.get('skip') or guard_entries[0].failure}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--programs", required=True, help="a JSON file listing the programs to measure")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--window-manager", choices=("none", "openbox"), default="none")
    options = parser.parse_args()
    seconds = options.seconds
    with open(options.programs) as listing:
        entries = json.load(listing)
    for entry in entries:
        if entry.get("shutdown_check") and not entry.get("skip"):
            refuse_real_shutdown(entry["command"][0])

    adopt_orphans()
    display = harness.Display(window_manager=options.window_manager == "openbox")
    bus = SessionBus()
    runs = [Run(entry, display, bus, seconds) for entry in entries]
    try:
        for run in runs:
            if run.entry.get("skip"):
                continue
            display.run(["xprop", "-root", "-remove", "GDK_VISUALS"])
            run.start()
            if run.entry.get("window"):
                if not harness.wait_until(run.look_for_window, timeout=min(30, seconds)):
                    run.failure = run.failure or f"no window: {run.error_text()[:300] or 'no message'}"
            else:
                time.sleep(NO_WINDOW_GAP)
        # Each program sampled at its own moments, so that each is measured
        # over the same span of its life.
        moments = sorted((run.started + offset, order, moment, index)
                         for index, run in enumerate(runs) if run.started is not None and not run.failure
                         for order, (moment, offset) in enumerate((("settle", SETTLE), ("end", seconds))))
        for due, _, moment, index in moments:
            time.sleep(max(0.0, due - time.monotonic()))
            if not runs[index].failure:
                runs[index].take(moment)
        for run in runs:
            run.finish()
        print_tables(runs, seconds, options.window_manager)
        for run in runs:
            if run.measured() and run.entry.get("window") and run.windows != 1:
                print(f"footprint: note: {run.name} had {run.windows} windows at the end (an error box?)")
            if run.error_text():
                print(f"footprint: note: {run.name} wrote to stderr: {' '.join(run.error_text().split())[:300]}")
        failed = [run for run in runs if run.role in ("product", "bare", "floor") and not run.measured()]
        return 1 if failed else 0
    finally:
        for run in runs:
            run.remove()
        bus.close()
        display.close()
        reap_orphans()


if __name__ == "__main__":
    sys.exit(main())
