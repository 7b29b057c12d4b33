"""The Linux program's footprint against the floor, side by side.

Starts the floor (bench/floor_gtk) and daylimit on one Xvfb display at the
same moment, each in a folder of its own, lets both run for the same time,
then reads from /proc, just before stopping them:

  peak RSS    VmHWM, the resident set's high-water mark
  final RSS   VmRSS at the end
  anon RSS    RssAnon at the end: the program's own heap and stacks, without
              the shared library and font pages that make up most of RSS
  CPU s       utime + stime of /proc/<pid>/stat (all threads, clock ticks)

and prints them as a table with the ratios daylimit/floor, then a table of
details: USS (the pages only the program maps), file-backed RSS, the figures at the moment each window was
first on screen, and the CPU time as the scheduler counts it (nanoseconds,
live threads) beside the clock ticks.

daylimit is given conf.dat "LIMIT2147483647" (a limit no uptime reaches)
and an empty record.txt. It is refused if its file names a real shutdown
tool: whoever runs the benchmark may be root.

Usage: footprint.py --floor FLOOR --daylimit DAYLIMIT [--seconds 60] [--window-manager none|openbox]

Only the Python standard library and the tools the end-to-end tests use
(Xvfb, xdotool; openbox when asked for).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

NEVER_REACHED = b"LIMIT2147483647\r\n"
# What a daylimit fit to power the machine off would carry in its file.
SHUTDOWN_TOOLS = (b"/sbin/shutdown", b"/sbin/poweroff", b"/sbin/halt", b"systemctl")
MB = 1024 * 1024
TICKS = os.sysconf("SC_CLK_TCK")


def refuse_real_shutdown(path):
    with open(path, "rb") as program:
        content = program.read()
    for tool in SHUTDOWN_TOOLS:
        if tool in content:
            sys.exit(f"footprint: {path} names {tool.decode()}; only a build with a stand-in is ever started")


def status_fields(pid):
    """/proc/<pid>/status, the kB fields in bytes."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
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
    (other tests loading the same GTK and Mesa libraries) it moves by more
    than the difference being measured."""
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


def scheduler_seconds(pid):
    """Time on a CPU of the live threads, in seconds, from schedstat."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def sample(pid):
    status = status_fields(pid)
    return {
        "peak": status.get("VmHWM", 0),
        "rss": status.get("VmRSS", 0),
        "anon": status.get("RssAnon", 0),
        "file": status.get("RssFile", 0),
        "threads": status.get("Threads", 0),
        "uss": uss(pid),
        "cpu": cpu_seconds(pid),
        "sched": scheduler_seconds(pid),
    }


class Run:
    """One program started in a folder of its own on the display."""

    def __init__(self, name, path, display, env, files):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix=f"daylimit-bench-{name}-")
        for file_name, content in files.items():
            with open(os.path.join(self.folder, file_name), "wb") as out:
                out.write(content)
        self.errors = open(os.path.join(self.folder, "stderr.txt"), "w+b")
        self.display = display
        self.started = time.monotonic()
        self.process = subprocess.Popen([os.path.abspath(path)], cwd=self.folder, env=env,
                                                stdout=subprocess.DEVNULL, stderr=self.errors,
                                                start_new_session=True)
        self.on_screen = None
        self.at_window = None
        self.at_end = None
        self.windows = 0

    def alive(self):
        return self.process.poll() is None

    def look_for_window(self):
        """Samples the program the first time its window is seen."""
        if self.at_window is None and self.alive() and self.display.find_windows(pid=self.process.pid):
            self.at_window = sample(self.process.pid)
            self.on_screen = time.monotonic() - self.started
        return self.at_window is not None

    def sample_end(self):
        if self.alive():
            self.at_end = sample(self.process.pid)

    def finish(self):
        if self.alive():
            self.windows = len(self.display.find_windows(pid=self.process.pid))
        harness.stop_process(self.process)

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace").strip()

    def remove(self):
        self.errors.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def print_tables(runs, seconds, window_manager):
    floor, daylimit = runs
    print()
    print(f"Footprint: floor_gtk and daylimit side by side on one Xvfb display "
          f"({'openbox' if window_manager == 'openbox' else 'no window manager'}), {seconds} s each; "
          f"MB = 2^20 bytes")
    print(f"| {'program':<14} | {'peak RSS MB':>11} | {'final RSS MB':>12} | {'anon RSS MB':>11} | {'CPU s':>6} |")
    print(f"|{'-' * 16}|{'-' * 12}:|{'-' * 13}:|{'-' * 12}:|{'-' * 7}:|")
    for run in runs:
        end = run.at_end
        print(f"| {run.name:<14} | {end['peak'] / MB:>11.2f} | {end['rss'] / MB:>12.2f} | "
              f"{end['anon'] / MB:>11.2f} | {end['cpu']:>6.2f} |")
    a, b = daylimit.at_end, floor.at_end
    print(f"| {'daylimit/floor':<14} | {ratio(a['peak'], b['peak']):>11} | {ratio(a['rss'], b['rss']):>12} | "
          f"{ratio(a['anon'], b['anon']):>11} | {ratio(a['cpu'], b['cpu']):>6} |")

    print()
    print("Footprint details: at the end unless named; 'at window' is the first moment the window was on "
          "screen; USS = pages no other process maps; sched = time on a CPU of the live threads "
          "(ns resolution)")
    print(f"| {'program':<14} | {'USS MB':>6} | {'file RSS MB':>11} | {'RSS at window MB':>16} | "
          f"{'window after s':>14} | {'CPU s to window':>15} | {'sched CPU s':>11} | "
          f"{'sched CPU s after window':>24} | {'threads':>7} | {'windows':>7} |")
    print(f"|{'-' * 16}|{'-' * 7}:|{'-' * 12}:|{'-' * 17}:|{'-' * 15}:|{'-' * 16}:|{'-' * 12}:|"
          f"{'-' * 25}:|{'-' * 8}:|{'-' * 8}:|")
    for run in runs:
        end, start = run.at_end, run.at_window
        print(f"| {run.name:<14} | {end['uss'] / MB:>6.2f} | {end['file'] / MB:>11.2f} | "
              f"{start['rss'] / MB:>16.2f} | {run.on_screen:>14.2f} | {start['cpu']:>15.2f} | "
              f"{end['sched']:>11.3f} | {end['sched'] - start['sched']:>24.3f} | {end['threads']:>7} | "
              f"{run.windows:>7} |")
    ds, fs = daylimit.at_window, floor.at_window
    print(f"| {'daylimit/floor':<14} | {ratio(a['uss'], b['uss']):>6} | {ratio(a['file'], b['file']):>11} | "
          f"{ratio(ds['rss'], fs['rss']):>16} | {ratio(daylimit.on_screen, floor.on_screen):>14} | "
          f"{ratio(ds['cpu'], fs['cpu']):>15} | {ratio(a['sched'], b['sched']):>11} | "
          f"{ratio(a['sched'] - ds['sched'], b['sched'] - fs['sched']):>24} | {'':>7} | {'':>7} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--floor", required=True)
    parser.add_argument("--daylimit", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--window-manager", choices=("none", "openbox"), default="none")
    options = parser.parse_args()
    seconds = options.seconds
    refuse_real_shutdown(options.daylimit)

    display = harness.Display(window_manager=options.window_manager == "openbox")
    runs = []
    try:
        # The same environment for both, and the two started together, so
        # that whatever else runs on the machine meanwhile weighs on both.
        env = display.env()
        runs.append(Run("floor_gtk", options.floor, display, env, {}))
        runs.append(Run("daylimit", options.daylimit, display, env,
                        {"conf.dat": NEVER_REACHED, "record.txt": b""}))
        if not harness.wait_until(lambda: all([run.look_for_window() for run in runs]), timeout=min(30, seconds)):
            for run in runs:
                if run.at_window is None:
                    print(f"footprint: no window from {run.name}: {run.error_text() or 'no message'}",
                          file=sys.stderr)
            return 1
        time.sleep(max(0.0, runs[-1].started + seconds - time.monotonic()))
        # Both sampled first, one right after the other, then looked at.
        for run in runs:
            run.sample_end()
        for run in runs:
            run.finish()
        failed = [run for run in runs if run.at_end is None]
        for run in failed:
            print(f"footprint: {run.name} ended before its time, exit {run.process.returncode}: "
                  f"{run.error_text() or 'no message'}", file=sys.stderr)
        if failed:
            return 1
        print_tables(runs, f"{seconds:g}", options.window_manager)
        for run in runs:
            if run.windows != 1:
                print(f"footprint: note: {run.name} had {run.windows} windows at the end (an error box?)")
            if run.error_text():
                print(f"footprint: note: {run.name} wrote to stderr: {run.error_text()[:500]}")
        return 0
    finally:
        for run in runs:
            harness.stop_process(run.process)
            run.remove()
        display.close()


if __name__ == "__main__":
    sys.exit(main())
