"""The guard under Wine: the tests' build of daylimit-guard.exe as a service
in the test prefix and in the foreground, and its verbs against the service.

That build asks nothing of the system: each power-off request is a line
"grace=<s> forced=<0|1> warning=<text>" in power-off-requests.txt beside the
exe, an abort of whatever shutdown is pending a line "abort", a cancel a line
"cancel"; every request fails with the code in power-off-refusal.txt when
that file is there, the next one only with the code in
power-off-refusal-once.txt; and each message to the sessions is a line
"[session=<id> ]seconds=<s> title=<text> text=<text>" in session-messages.txt,
with " ask=<question>" added for a box that asks Yes or No, unanswered here.
Wine has no sessions of users: that build reads them from sessions.txt beside
the exe, "<id> <account> <active> <locked>" a line, and writes each log-off
as "logoff <id> <account>" in session-logoffs.txt, taking the session out of
the table. Each test copies the exe into a folder of its own with
the parent's conf.dat and the guard's state folder, named by --conf and
--state-dir. Nothing shuts down, so every request is in effect aborted and
the computer keeps running. Wine runs a service only while some ordinary
program runs in the prefix: the probe sleeps for that. Its event log
records nothing, so the foreground run's standard error is read.
"""
import datetime
import os
import pty
import shutil
import signal
import subprocess
import time
import unittest

import harness
from wine_session import (CHINESE, PROBE, SYSTEM_FOLDER, WINE, WINESERVER, WineTestCase, date_text, todays_record,
                          windows_path)

GUARD = os.environ.get("DAYLIMIT_GUARD_RECORDING_EXE", "")
SERVICE = "daylimit-guard"
WARNED = f"grace=60 forced=0 warning={harness.GUARD_WARNING}"
FORCED = "grace=0 forced=1 warning="
ABORT = "abort"
# An account's end, as its sessions are told it.
LOG_OFF_WARNING = "今天的时间已经用完！请保存文件，一分钟后注销。" + harness.ASK_FOR_MORE
# What the warnings' boxes ask below their text (test_guard_ask.py answers it).
ASKS = " ask=再要 15 分钟吗？"
# The system's answer while another shutdown is scheduled, however far off.
SHUTDOWN_IS_SCHEDULED = "1190"
GUARD_KEY = r"HKLM\SOFTWARE\daylimit\guard"
# The guard's zone and the one the child picks: 26 hours apart, so their
# dates always differ.
GUARD_ZONE, GUARD_OFFSET = "Line Islands Standard Time", datetime.timedelta(hours=14)
CHILD_ZONE, CHILD_TZ = "Dateline Standard Time", "Etc/GMT+12"


def refuse_unless_recording(exe):
    """Ends the test run unless exe is the recording build: a test must never
    reach the system's shutdown, nor log a session off."""
    with open(exe, "rb") as binary:
        body = binary.read()
    if ("power-off-requests.txt".encode("utf-16-le") not in body or b"InitiateShutdownW" in body
            or b"WTSLogoffSession" in body):
        raise SystemExit(f"{exe} is not the guard's recording build; not running it")


def read_bytes(path):
    """A file's bytes; none while it is missing."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as source:
        return source.read()


def ticks_of(path):
    """When the recording build wrote each line of the file at path, from the
    ".ticks" file it keeps beside: (the guard's clock, UTC), in seconds."""
    lines = read_bytes(path + ".ticks").decode().splitlines()
    return [(int(tick) / 1000, int(utc) / 1000) for tick, utc in (line.split() for line in lines)]


def total_of(record):
    """The seconds of a record's first line."""
    return int(record.decode().splitlines()[0].rpartition("*")[2])


class GuardTest(WineTestCase):
    def setUp(self):
        if not GUARD or not os.path.exists(GUARD):
            self.skipTest("the recording daylimit-guard.exe not built or not set")
        refuse_unless_recording(GUARD)
        # The parent's folder: the guard's copy, conf.dat, the state folder.
        self.parent = harness.Folder()
        self.addCleanup(self.parent.remove)
        self.guard = self.parent.file("daylimit-guard.exe")
        shutil.copyfile(GUARD, self.guard)
        self.state = os.path.join(self.parent.path, "guard")

    def guard_arguments(self):
        return ["--conf", windows_path(self.parent.file("conf.dat")), "--state-dir", windows_path(self.state)]

    def uptime(self):
        """Wine's uptime in seconds: the guard's clock."""
        return self.prefix.uptime_ms() / 1000

    def total_now(self, offset=datetime.timedelta(0)):
        """What a guard starting now with no record counts for today: the
        uptime, but no more than the time since midnight in its zone (UTC, as
        the machine's, or offset from it); and the guard's clock at that
        moment, from which the total grows a second a second."""
        wine_now = self.uptime()
        local = datetime.datetime.utcnow() + offset
        return min(wine_now, local.hour * 3600 + local.minute * 60 + local.second), wine_now

    def record(self):
        return read_bytes(os.path.join(self.state, "record.txt"))

    def requests(self):
        return read_bytes(self.parent.file("power-off-requests.txt")).decode("utf-8").splitlines()

    def wait_for_request(self, count, timeout):
        """The guard's clock when it made the count-th request, once a poll
        sees it."""
        if not harness.wait_until(lambda: len(self.requests()) >= count, timeout, step=0.1):
            raise AssertionError(f"no request {count} in {timeout} s: {self.requests()}")
        return self.request_times()[count - 1][0]

    def request_times(self):
        """(the guard's clock, UTC) of each request, in seconds."""
        return ticks_of(self.parent.file("power-off-requests.txt"))

    def keep_prefix_alive(self):
        keeper = subprocess.Popen([WINE, PROBE, "sleep", "600"], env=self.prefix.env(), start_new_session=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, keeper)

    def reg(self, *args):
        # The registry view of the build's bitness, where its installer writes.
        view = "/reg:32" if SYSTEM_FOLDER == "syswow64" else "/reg:64"
        self.prefix.run(["reg"] + list(args) + [view, "/f"])

    def restart_prefix(self, tz):
        """A new Wine server (a new boot) whose programs run with Unix zone tz."""
        subprocess.run([WINESERVER, "-k"], env=self.prefix.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.prefix.env())
        if tz:
            os.environ["TZ"] = tz
        else:
            os.environ.pop("TZ", None)
        subprocess.run([WINESERVER, "-p"], env=self.prefix.env(), check=True)

    def child_changes_the_zone(self):
        """The prefix's zone to Dateline (-12), as a user would set it: the
        registry's zone key, and TZ for Wine's own clock, which follows the
        Unix zone."""
        zone_key = r"HKLM\System\CurrentControlSet\Control\TimeZoneInformation"
        self.reg("add", zone_key, "/v", "TimeZoneKeyName", "/t", "REG_SZ", "/d", CHILD_ZONE)
        self.reg("add", zone_key, "/v", "StandardName", "/t", "REG_SZ", "/d", CHILD_ZONE)
        self.reg("add", zone_key, "/v", "Bias", "/t", "REG_DWORD", "/d", "720")
        self.restart_prefix(CHILD_TZ)
        self.addCleanup(self.restart_prefix, None)
        self.assertEqual(self.prefix.probe("zone")["zone_bias"], "720", "Wine did not take the child's zone")

    def test_as_a_service_the_end_comes_forced_past_a_scheduled_shutdown_and_the_day_is_in_the_guards_zone(self):
        # Wine's registry has the system's zones with their TZI values, as
        # Windows has: the guard reads the stored zone's from there.
        zones = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones"
        self.assertIn("TZI", self.prefix.run(["reg", "query", rf"{zones}\{GUARD_ZONE}"]))
        self.reg("add", GUARD_KEY, "/v", "TimeZoneKeyName", "/t", "REG_SZ", "/d", GUARD_ZONE)
        self.addCleanup(self.reg, "delete", GUARD_KEY)
        self.child_changes_the_zone()

        (total, counted_at) = self.total_now(GUARD_OFFSET)
        limit = int(total) + 25
        # The guard's clock when its total reaches the limit.
        at_limit = counted_at + limit - int(total)
        self.parent.write("conf.dat", f"LIMIT{limit}\r\n")
        # A child scheduled a shutdown years off first: the system refuses the
        # guard's request once, until the guard aborts that one.
        self.parent.write("power-off-refusal-once.txt", SHUTDOWN_IS_SCHEDULED + "\r\n")
        self.start_service()
        guard_dates = {date_text(CHINESE, (datetime.datetime.utcnow() + GUARD_OFFSET).date())}

        # The warned request at the limit, refused, the abort, and again.
        warned = self.wait_for_request(3, timeout=at_limit - self.uptime() + 15)
        first = self.request_times()[0][0]
        self.assertGreaterEqual(first, at_limit - 1.5, "the request came before the limit")
        self.assertLessEqual(warned, at_limit + 2.5, "the request came more than 2 s late")
        self.assertEqual(self.requests(), [WARNED, ABORT, WARNED])

        # Still running: the forced one within 95 s of the limit, then every
        # 30 s, each after an abort of whatever is pending.
        forced = self.wait_for_request(5, timeout=100)
        self.assertLessEqual(forced, at_limit + 95)
        again = self.wait_for_request(7, timeout=40)
        self.assertEqual(self.requests(), [WARNED, ABORT, WARNED, ABORT, FORCED, ABORT, FORCED])
        self.assertGreaterEqual(again - forced, 29)
        self.assertLessEqual(again - forced, 32.5)

        # sc stop saves the total of that moment, not the last minute's:
        # at least the total just before it (a 32-bit sc and probe take a
        # second or more each through qemu, so the moment after says less).
        (stopping, _) = self.total_now(GUARD_OFFSET)
        self.prefix.run(["sc", "stop", SERVICE])
        self.assertTrue(harness.wait_until(lambda: "STOPPED" in self.prefix.run(["sc", "query", SERVICE]), 10))
        self.assertGreaterEqual(total_of(self.record()), int(stopping) - 3)
        self.assertEqual(len(self.requests()), 7)
        # The first line carries the date in the guard's zone, +14, not the
        # child's -12.
        guard_dates.add(date_text(CHINESE, (datetime.datetime.utcnow() + GUARD_OFFSET).date()))
        self.assertIn(self.record().decode().partition("*")[0], guard_dates, self.record())

    def start_service(self):
        """The guard as the daylimit-guard service, kept running by a probe."""
        self.keep_prefix_alive()
        command = " ".join(f'"{part}"' if " " in part or "\\" in part else part
                           for part in [windows_path(self.guard)] + self.guard_arguments())
        self.prefix.run(["sc", "create", SERVICE, "binPath=", command, "start=", "demand"])
        self.addCleanup(self.prefix.run, ["sc", "delete", SERVICE])
        self.prefix.run(["sc", "start", SERVICE])
        self.assertTrue(harness.wait_until(lambda: os.path.isdir(self.state), 10), "the service did not start")

    def verb(self, *arguments, locale="en_US.UTF-8"):
        """daylimit-guard VERB ... with the service's folders; its exit code
        and what it printed on standard output."""
        out_path, err_path = self.prefix.log_path("verb-out.txt"), self.prefix.log_path("verb-err.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run([WINE, self.guard, *arguments] + self.guard_arguments(), env=self.prefix.env(locale),
                                  stdout=out, stderr=err, timeout=60).returncode
        self.verb_errors = read_bytes(err_path).decode("utf-8", "replace")
        return code, read_bytes(out_path).decode("utf-8", "replace").replace("\r\n", "\n")

    def messages(self):
        return read_bytes(self.parent.file("session-messages.txt")).decode("utf-8").splitlines()

    def message_times(self):
        """(the guard's clock, UTC) of each message, in seconds."""
        return ticks_of(self.parent.file("session-messages.txt"))

    def granted_at(self):
        """When the last grant was written: the file's own time, UTC seconds."""
        return os.stat(os.path.join(self.state, "grant.txt")).st_mtime

    def wait_for_message(self, count, timeout):
        if not harness.wait_until(lambda: len(self.messages()) >= count, timeout, step=0.1):
            raise AssertionError(f"no message {count} in {timeout} s: {self.messages()}")
        return self.messages()[count - 1]

    def test_as_a_service_the_warnings_reach_the_sessions_and_the_verbs_answer(self):
        def message(seconds, minutes):
            return (f"seconds={seconds} title=每日限时 text=今天的时间还剩 {minutes} 分钟！"
                    "请保存文件，时间到了电脑会关机。")

        code, said = self.verb("status")
        self.assertEqual(code, 3, said)
        self.assertIn("the guard has published no status", said)
        (wine_now, _) = self.total_now()
        # The guard must start with more than 15 min left, or that point is
        # behind it: sc and the service each start a Wine process first,
        # a second or more apiece for a 32-bit one through qemu.
        self.parent.write("conf.dat", f"LIMIT{int(wine_now) + 15 * 60 + 15}\r\n")
        self.start_service()
        self.assertEqual(self.wait_for_message(1, 30), message(120, 15))
        code, said = self.verb("status")
        self.assertEqual(code, 0, said + self.verb_errors)
        self.assertRegex(said, r"^today [\d hmin]+ of [\d hmin]+, 1[45] min left\n$")
        code, said = self.verb("status", locale=CHINESE)
        self.assertRegex(said, r"^今天已用 .*，还剩 1[45] 分钟\n$")

        # The parent's grants, taken within two seconds of the verb's write.
        self.assertEqual(self.verb("grant", "-10m"), (0, "extra time today: -10 min, -10 min in all, until midnight\n"),
                         self.verb_errors)
        granted = self.granted_at()
        self.assertEqual(self.wait_for_message(2, 15), message(120, 5))
        self.assertLessEqual(self.message_times()[1][1] - granted, 2.5)
        self.assertEqual(self.verb("grant", "-4m")[0], 0, self.verb_errors)
        granted = self.granted_at()
        self.assertEqual(self.wait_for_message(3, 15), message(60, 1))
        self.assertLessEqual(self.message_times()[2][1] - granted, 2.5)

        # At the limit, the request; extra time then calls it off.
        self.wait_for_request(1, timeout=75)
        self.assertEqual(self.requests(), [WARNED])
        self.assertEqual(self.verb("grant", "10m")[0], 0, self.verb_errors)
        granted = self.granted_at()
        self.assertTrue(harness.wait_until(lambda: len(self.requests()) == 2, 15), self.requests())
        self.assertEqual(self.requests(), [WARNED, "cancel"])
        self.assertLessEqual(self.request_times()[1][1] - granted, 2.5)

        code, said = self.verb("history", "--days", "2", "--csv")
        self.assertEqual(code, 0, said)
        header, today, _ = said.splitlines()
        self.assertEqual(header, "date,total_seconds,limit_seconds,extra_seconds,requests")
        self.assertTrue(today.endswith(",-240,"), today)  # and nobody asked for more time
        self.assertEqual(self.verb("grant", "90 minutes")[0], 2)

        self.prefix.run(["sc", "stop", SERVICE])
        self.assertTrue(harness.wait_until(lambda: "STOPPED" in self.prefix.run(["sc", "query", SERVICE]), 10))
        self.assertEqual(self.verb("status")[0], 3)
        self.assertEqual(len(self.messages()), 3, self.messages())

    def start_in_foreground(self):
        errors = self.prefix.log_path("guard-err.txt")
        with open(errors, "wb") as err:
            guard = subprocess.Popen([WINE, self.guard, "--foreground"] + self.guard_arguments(),
                                     env=self.prefix.env(), stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(harness.stop_process, guard)
        return guard, lambda: read_bytes(errors).decode("utf-8", "replace")

    def test_in_the_foreground_a_reached_limit_is_requested_at_once_and_ctrl_c_saves(self):
        self.parent.write("conf.dat", "LIMIT3600\r\n")
        # The window's record beside conf.dat, zeroed by the child: the guard
        # counts from its own and never touches the window's.
        zeroed = todays_record(CHINESE, 0)
        self.parent.write("record.txt", zeroed)
        os.makedirs(self.state)
        with open(os.path.join(self.state, "record.txt"), "wb") as record:
            record.write(todays_record(CHINESE, 3600).encode())
        guard, log = self.start_in_foreground()
        self.wait_for_request(1, timeout=15)
        self.assertEqual(self.requests(), [WARNED])
        self.assertIn("no time zone stored for the guard", log())
        self.assertIn("limit of 3600 s reached", log())

        guard.send_signal(signal.SIGINT)  # Ctrl+C
        self.assertEqual(guard.wait(15), 0)
        self.assertIn("stopped:", log())
        self.assertGreater(total_of(self.record()), 3600)
        self.assertEqual(read_bytes(self.parent.file("record.txt")), zeroed.encode())

    def status(self, name="guard-status.txt"):
        """The key=value lines of a status the guard publishes in its state
        folder; none while it is missing."""
        lines = read_bytes(os.path.join(self.state, name)).decode("utf-8", "replace").splitlines()
        return dict(line.partition("=")[::2] for line in lines if "=" in line)

    def status_saying(self, key, value):
        """The status once it says value for key, or None."""
        return harness.wait_until(lambda: [status for status in [self.status()] if status.get(key) == value], 15)

    def test_in_the_foreground_the_end_of_the_allowed_hours_ends_the_day(self):
        """A parent's rules whose allowed range ends a minute or two after the
        start, in the guard's zone: the status names that end before it comes,
        the warned request comes at it and the forced one 90 s later."""
        self.reg("add", GUARD_KEY, "/v", "TimeZoneKeyName", "/t", "REG_SZ", "/d", GUARD_ZONE)
        self.addCleanup(self.reg, "delete", GUARD_KEY)
        guard_now = datetime.datetime.utcnow() + GUARD_OFFSET
        end = (guard_now + datetime.timedelta(seconds=100)).replace(second=0, microsecond=0)
        if end.date() != guard_now.date():
            self.skipTest("too close to midnight in the guard's zone for a range that ends today")
        self.parent.write("conf.dat", "LIMIT86400\r\n")
        self.parent.write("rules.txt", f"# every day alike\r\nhours all 00:00-{end:%H:%M}\r\n")
        guard, log = self.start_in_foreground()

        published = self.status_saying("end", "hours")
        self.assertTrue(published, self.status())
        self.assertEqual(published[0].get("ends_at"), f"{end:%H:%M}")
        self.assertEqual(self.requests(), [])
        end_utc = (end - GUARD_OFFSET).replace(tzinfo=datetime.timezone.utc).timestamp()
        warned = self.wait_for_request(1, timeout=end_utc - time.time() + 10)
        late = self.request_times()[0][1] - end_utc
        self.assertGreaterEqual(late, -1, log())
        self.assertLessEqual(late, 2.5, log())
        # The request names the end as its warnings did.
        at_end = f"grace=60 forced=0 warning=已经到 {end:%H:%M} 了，之后不能用电脑！请保存文件，一分钟后关机。{harness.ASK_FOR_MORE}"
        self.assertEqual(self.requests(), [at_end])

        forced = self.wait_for_request(3, timeout=100)
        self.assertGreaterEqual(forced - warned, 89)
        self.assertLessEqual(forced - warned, 92.5)
        self.assertEqual(self.requests(), [at_end, ABORT, FORCED])
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)

    def sessions(self, *lines):
        """The users' sessions as the guard will read them, all at once."""
        self.parent.write("sessions.new", "".join(line + "\r\n" for line in lines))
        os.replace(self.parent.file("sessions.new"), self.parent.file("sessions.txt"))
        return int(time.time())

    def child_after(self, written):
        """The child's total from a step at or after the second written, and
        that step's time by the guard's stamp."""
        found = harness.wait_until(lambda: [status for status in [self.status("guard-status-child.txt")]
                                            if int(status.get("updated") or 0) >= written], 10)
        self.assertTrue(found, self.status("guard-status-child.txt"))
        return int(found[0]["total"]), int(found[0]["updated"])

    def logoffs(self):
        return read_bytes(self.parent.file("session-logoffs.txt")).decode("utf-8").splitlines()

    def test_in_the_foreground_an_account_counts_only_while_used_and_at_its_end_only_its_sessions_end(self):
        self.parent.write("conf.dat", "LIMIT86400\r\n")
        self.parent.write("rules.txt", "[account child]\r\nlimit all 40s\r\n")
        parent, child = "1 parent 1 0", "2 child {} {}"
        self.sessions(parent, child.format(0, 0))  # switched away: disconnected
        guard, log = self.start_in_foreground()
        self.assertTrue(harness.wait_until(lambda: self.status("guard-status-child.txt"), 15), log())
        time.sleep(4)

        # Each change of the sessions wakes the guard: the steps count from it.
        active = self.sessions("1 parent 0 0", child.format(1, 0))
        total, active_step = self.child_after(active)
        self.assertEqual(total, 0, log())
        time.sleep(5)  # five seconds of use
        locked = self.sessions("1 parent 0 0", child.format(1, 1))
        used, locked_step = self.child_after(locked)
        self.assertGreaterEqual(used, 4, log())
        # No more than the guard's own steps between the two changes.
        self.assertLessEqual(used, locked_step - active_step + 1, log())
        time.sleep(5)  # five seconds locked
        unlocked = self.sessions("1 parent 0 0", child.format(1, 0))
        self.assertLessEqual(self.child_after(unlocked)[0], used + 1, log())

        # The end: the child's session is told to save, and a minute later
        # logged off; the parent's stays, and nothing powers off.
        end = f"session=2 seconds=60 title=每日限时 text={LOG_OFF_WARNING}{ASKS}"
        self.assertTrue(harness.wait_until(lambda: end in self.messages(), 40 - used + 5), self.messages())
        told = self.message_times()[self.messages().index(end)][0]
        self.assertEqual(self.logoffs(), [])
        self.assertTrue(harness.wait_until(self.logoffs, 75), log())
        # A minute's grace by the guard's own clock, the step's second late at most.
        logged_off = ticks_of(self.parent.file("session-logoffs.txt"))[0][0]
        self.assertGreaterEqual(logged_off - told, 59.5)
        self.assertLessEqual(logged_off - told, 62.5)
        self.assertEqual(self.logoffs(), ["logoff 2 child"])
        self.assertEqual(read_bytes(self.parent.file("sessions.txt")), b"1 parent 0 0\n")
        self.assertLessEqual(int(self.status("guard-status-child.txt")["left"]), 0)

        # A new log-in of the child's is told why, and ended within seconds.
        self.sessions("1 parent 0 0", "3 child 1 0")
        self.assertTrue(harness.wait_until(lambda: len(self.logoffs()) == 2, 10), log())
        self.assertEqual(self.logoffs(), ["logoff 2 child", "logoff 3 child"])
        self.assertEqual({line.partition(" ")[0] for line in self.messages()}, {"session=2", "session=3"})
        # Ended as soon after it is told as the text says, by the guard's clock.
        refused = next(index for index, line in enumerate(self.messages()) if line.startswith("session=3 "))
        self.assertTrue(self.messages()[refused].endswith("5 秒后注销。"), self.messages()[refused])
        ended = ticks_of(self.parent.file("session-logoffs.txt"))[1][0] - self.message_times()[refused][0]
        self.assertGreaterEqual(ended, 4.5)
        self.assertLessEqual(ended, 7)
        self.assertEqual(self.requests(), [])
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)

    def test_in_the_foreground_a_refused_request_is_logged_with_the_systems_text(self):
        self.parent.write("conf.dat", "LIMIT1\r\n")
        self.parent.write("power-off-refusal.txt", "5\r\n")
        guard, log = self.start_in_foreground()
        self.wait_for_request(1, timeout=15)
        # The system's own text, in its language.
        self.assertTrue(harness.wait_until(lambda: "the request failed: 访问被拒绝 (error 5)" in log(), 5), log())
        self.assertNotIn("requested", log())
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)

    def test_in_the_foreground_a_status_file_held_sharing_nothing_holds_up_no_request(self):
        self.parent.write("conf.dat", "LIMIT3600\r\n")
        os.makedirs(self.state)
        with open(os.path.join(self.state, "record.txt"), "wb") as record:
            record.write(todays_record(CHINESE, 3600).encode())
        # Left from the guard's last run, and held by a program of the child's
        # from before this one started.
        status = os.path.join(self.state, "guard-status.txt")
        open(status, "wb").close()
        held = self.prefix.log_path("held.txt")
        with open(held, "wb") as out:
            holder = subprocess.Popen([WINE, PROBE, "hold", windows_path(status), "120"], env=self.prefix.env(),
                                      stdout=out, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(harness.stop_process, holder)
        self.assertTrue(harness.wait_until(lambda: b"held=" in read_bytes(held), 15), read_bytes(held))

        guard, log = self.start_in_foreground()
        self.wait_for_request(1, timeout=15)
        self.assertEqual(self.requests(), [WARNED])
        self.assertTrue(harness.wait_until(lambda: "guard-status.txt: " in log(), 5), log())
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)
        self.assertEqual(log().count("guard-status.txt: "), 1, log())

    def test_a_verb_gives_the_console_back_its_code_page(self):
        # NOTE: Wine gives a program a console of its own when its standard
        # input is a terminal; the probe sets that console's code page, runs
        # the verb in it, and reads the code page the verb left.
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        out_path = self.prefix.log_path("codepage.txt")
        with open(out_path, "wb") as out:
            subprocess.run([WINE, PROBE, "codepage", "437", windows_path(self.guard), "status"] + self.guard_arguments(),
                           env=self.prefix.env(), stdin=terminal, stdout=out, stderr=subprocess.DEVNULL, timeout=60)
        said = read_bytes(out_path).decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertIn("before=437\nexit_code=3\n", said)  # not running
        self.assertIn("after=437\n", said)

    def test_in_the_foreground_a_failure_is_told_once_while_it_lasts(self):
        guard, log = self.start_in_foreground()  # no conf.dat
        self.assertTrue(harness.wait_until(lambda: "started" in log(), 15), log())
        first = harness.wait_until(lambda: int(self.status().get("updated") or 0), 15)
        self.assertTrue(first, log())
        # A missing conf.dat is read again at each minute's step: the guard's
        # own stamp shows a step past the next read, so a second line would
        # be there by now.
        self.assertTrue(harness.wait_until(lambda: int(self.status().get("updated") or 0) >= first + 61, 150, step=0.5),
                        self.status())
        guard.send_signal(signal.SIGINT)
        self.assertEqual(guard.wait(15), 0)
        self.assertEqual(log().count("File not found"), 1, log())
        self.assertEqual(self.requests(), [])


if __name__ == "__main__":
    unittest.main()
