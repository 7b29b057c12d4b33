"""End-to-end tests of the GTK program on an Xvfb display.

Every test starts the test build of the program (the product's code with a
stand-in shutdown tool that only writes down its arguments) in a folder of its
own with its own conf.dat and record.txt, and looks at it from outside: window
geometry, X properties, screenshots, text read back by OCR, files, exit code.

Usage: test_gtk_program.py --program P --standin S --send-wm-delete H [unittest args]
"""
import argparse
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

TOOLS = argparse.Namespace()
# ApplicationTitle of a program file named "daylimit".
TITLE = "daylimit"
# A locale whose short date is %m/%d/%Y, so the record's date text is known.
LOCALE = "en_US.UTF-8"
DATE_FORMAT = "%m/%d/%Y"
NEVER = "LIMIT2000000000\r\n"
FORM = (harness.WINDOW_LEFT, harness.WINDOW_TOP, harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)
LABEL_LEFT, LABEL_TOP, LABEL_WIDTH, LABEL_HEIGHT = 4, 4, 376, 25
# The files OpenGL brings in: the GL dispatch libraries, Mesa's drivers and LLVM.
OPENGL_LIBRARY = re.compile(r"/lib(GL|GLX|GLdispatch|EGL|gbm|LLVM)[-_.]|_dri\.so")


def uptime():
    """The program's uptime clock, in whole seconds."""
    return int(time.clock_gettime(time.CLOCK_MONOTONIC))


def status_text(total):
    hours, rest = divmod(total, 3600)
    return f"{harness.STATUS_PREFIX}{hours}小时{rest // 60}分{rest % 60}秒"


def red_pixels(rows):
    return harness.count_pixels(rows, harness.is_red)


class Program:
    """One start of the program in a folder, on a display."""

    def __init__(self, display, folder, env=None):
        self.display = display
        self.folder = folder
        self.errors = tempfile.TemporaryFile()
        self.started = time.monotonic()
        self.process = subprocess.Popen([TOOLS.program], cwd=folder.path,
                                        env=display.env(LC_ALL=LOCALE, **(env or {})),
                                        stdout=subprocess.DEVNULL, stderr=self.errors,
                                        start_new_session=True)

    def windows(self, name):
        return self.display.find_windows(pid=self.process.pid, name=name)

    def wait_window(self, name, timeout=10):
        found = harness.wait_until(lambda: self.windows(name), timeout)
        if not found:
            raise AssertionError(f"no window {name} appeared")
        return found[0]

    def form(self):
        return self.wait_window("^Form1$")

    def box(self):
        return self.wait_window(f"^{TITLE}$")

    def label_pixels(self, form_left=FORM[0], form_top=FORM[1]):
        return self.display.pixels(form_left + LABEL_LEFT, form_top + LABEL_TOP, LABEL_WIDTH, LABEL_HEIGHT)

    def wait_status_text(self, form):
        """Waits for the first tick's red text; returns the label's pixels."""
        left, top, _, _ = self.display.geometry(form)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            rows = self.label_pixels(left, top)
            if red_pixels(rows) > 300:
                return rows
            time.sleep(0.1)
        raise AssertionError("no red status text appeared")

    def press_ok(self, box):
        self.display.run(["xdotool", "windowfocus", "--sync", str(box), "key", "Return"])
        harness.wait_until(lambda: box not in self.windows(f"^{TITLE}$"), timeout=5)

    def read_box(self, box):
        """The text tesseract reads in a box (English)."""
        with tempfile.TemporaryDirectory() as scratch:
            shot = self.display.screenshot(os.path.join(scratch, "box.png"), *self.display.geometry(box))
            done = subprocess.run(["tesseract", shot, "-", "--psm", "6"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        return " ".join(done.stdout.split())

    def drag(self, form, point, dx, dy):
        """Drags with the first button from a point of the window by dx, dy."""
        left, top, _, _ = self.display.geometry(form)
        x, y = left + point[0], top + point[1]
        self.display.run(["xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1"])
        for step in range(1, 11):
            self.display.run(["xdotool", "mousemove", "--sync", str(x + dx * step // 10), str(y + dy * step // 10)])
        self.display.run(["xdotool", "mouseup", "1"])

    def exit_code(self, timeout=5):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the program and everything it started; returns its standard error."""
        harness.stop_process(self.process)
        if not self.errors.closed:
            self.errors.seek(0)
            self.error_text = self.errors.read().decode("utf-8", "replace")
            self.errors.close()
        return self.error_text


class DisplayTest(unittest.TestCase):
    """Tests sharing one display per class; each test starts its own program."""

    window_manager = True

    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display(window_manager=cls.window_manager)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    @contextlib.contextmanager
    def start(self, conf=NEVER, record=None, env=None):
        """Runs the program in a new folder for the with block, with env
        added to its environment; then ends it (if it has not ended), removes
        the folder and checks that GTK had nothing to complain about."""
        folder = harness.Folder(conf, record)
        try:
            program = Program(self.display, folder, env)
            try:
                yield program
            finally:
                errors = program.stop()
            self.assertNotRegex(errors, r"CRITICAL|WARNING", "GTK complained")
        finally:
            folder.remove()


def todays_record(seconds):
    return f"{time.strftime(DATE_FORMAT)}*{seconds}\r\n".encode()


class Cases:
    """What the program does on a desktop; run with and without openbox."""

    def test_window_at_its_place_without_text_before_the_first_tick(self):
        with self.start() as program:
            form = program.form()
            self.assertEqual(self.display.geometry(form), FORM)
            rows = self.display.pixels()
            if time.monotonic() - program.started < 1.0:  # the first tick cannot have come yet
                self.assertEqual(red_pixels(rows), 0)
            # The form's colour all round the label: the theme's face colour.
            border = rows[0] + rows[-1] + [row[0] for row in rows] + [row[-1] for row in rows]
            self.assertEqual(len(set(border)), 1, "one colour around the label")
            self.assertTrue(all(channel > 200 for channel in border[0]), border[0])

    def test_record_is_created_empty_at_start(self):
        with self.start() as program:
            program.form()
            self.assertEqual(program.folder.read("record.txt"), b"")

    def test_status_text_is_red_and_reads_back(self):
        carried = 7200 + 33 * 60  # the record's seconds make the hours part known
        with self.start(record=todays_record(carried)) as program, tempfile.TemporaryDirectory() as scratch:
            rows = program.wait_status_text(program.form())
            # Drawn from the label's top left, characters 16 pixels high.
            red = [(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row) if harness.is_red(pixel)]
            left, top = min(x for x, _ in red), min(y for _, y in red)
            height = max(y for _, y in red) - top + 1
            self.assertTrue(left <= 3 and top <= 4 and 12 <= height <= 16, (left, top, height))
            read = []
            for attempt in range(3):  # should OCR stumble on one shot, the next second gives another
                before = uptime() + carried
                shot = self.display.screenshot(os.path.join(scratch, f"label{attempt}.png"))
                after = uptime() + carried
                read.append(self.display.ocr(shot))
                if read[-1] in {status_text(total) for total in range(before - 1, after + 1)}:
                    return
                time.sleep(1)
            self.fail(f"read {read}, expected about {status_text(after)}")

    def test_skip_taskbar_and_pager_hints(self):
        with self.start() as program:
            state = self.display.run(["xprop", "-id", str(program.form()), "_NET_WM_STATE"])
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
            self.assertIn("_NET_WM_STATE_SKIP_PAGER", state)

    def test_opengl_is_never_loaded_even_when_asked_for(self):
        # GDK opens OpenGL (Mesa, LLVM) to choose its visuals unless an earlier
        # GTK program left its choice on the root window, or when GDK_GL asks.
        for name, env in [("as it comes", {}), ("a user's GDK_GL=always", {"GDK_GL": "always"})]:
            self.display.run(["xprop", "-root", "-remove", "GDK_VISUALS"])
            with self.subTest(name), self.start(env=env) as program:
                program.form()
                with open(f"/proc/{program.process.pid}/maps") as maps:
                    mapped = {line.split()[-1] for line in maps if "/" in line}
                self.assertEqual(sorted(path for path in mapped if OPENGL_LIBRARY.search(path)), [])

    def test_dragging_any_point_moves_the_window(self):
        with self.start() as program:
            form = program.form()
            left, top = FORM[:2]
            for name, point, dx, dy in [("the label", (200, 15), 100, 50), ("the edge", (1, 32), -60, -20)]:
                with self.subTest(name):
                    program.drag(form, point, dx, dy)
                    left, top = left + dx, top + dy
                    moved = (left, top, FORM[2], FORM[3])
                    harness.wait_until(lambda: self.display.geometry(form) == moved, 3)
                    self.assertEqual(self.display.geometry(form), moved)

    def test_the_limit_saves_the_total_and_asks_for_a_shutdown(self):
        cases = [
            ("a limit of zero", "LIMIT0\r\n", None, 0),
            ("today's carried seconds at the limit", "LIMIT100000\r\n", todays_record(100000), 100000),
        ]
        for name, conf, record, carried in cases:
            with self.subTest(name), self.start(conf, record) as program:
                first = uptime() + carried
                dates = {time.strftime(DATE_FORMAT)}
                request = program.folder.file("shutdown-request.txt")
                self.assertTrue(harness.wait_until(lambda: os.path.exists(request), 5), "no shutdown request")
                last = uptime() + carried
                dates.add(time.strftime(DATE_FORMAT))
                with open(request, encoding="utf-8") as asked:
                    self.assertEqual(asked.read().split("\n"), ["-P", "+1", harness.WARNING, ""])
                line = program.folder.read("record.txt").decode()
                date, _, total = line.partition("*")
                self.assertIn(date, dates)
                self.assertTrue(total.endswith("\r\n") and first <= int(total) <= last, line)
                # The window stays, and with both timers stopped its text no longer changes.
                shown = program.wait_status_text(program.form())
                time.sleep(1.2)
                self.assertTrue(program.label_pixels() == shown, "the text changed after the limit")
                self.assertIsNone(program.process.poll())

    def test_closing_or_the_session_end_ends_quietly_saving_nothing(self):
        cases = [
            ("close from the window manager", None),
            ("session end: SIGTERM", signal.SIGTERM),
            ("session end: SIGHUP", signal.SIGHUP),
            ("interrupt: SIGINT", signal.SIGINT),
        ]
        for name, end_signal in cases:
            with self.subTest(name), self.start(record=todays_record(50)) as program:
                form = program.form()
                program.wait_status_text(form)
                if end_signal is None:
                    subprocess.run([TOOLS.send_wm_delete, str(form)], env=self.display.env(), check=True)
                else:
                    program.process.send_signal(end_signal)
                self.assertEqual(program.exit_code(), 0)
                self.assertEqual(sorted(os.listdir(program.folder.path)), ["conf.dat", "record.txt"])
                self.assertEqual(program.folder.read("record.txt"), todays_record(50))

    def test_a_missing_conf_dat_is_reported_while_the_window_keeps_counting(self):
        with self.start(conf=None) as program:
            box = program.box()
            # Reported by FormCreate, before the window is shown.
            self.assertIn("File not found.", program.read_box(box))
            self.assertEqual(program.windows("^Form1$"), [])
            program.press_ok(box)
            # Every tick finds no limit to read. A tick that came while the
            # first box was open is reported before the window is shown.
            box = program.box()
            self.assertIn("is not a valid integer value.", program.read_box(box))
            if not program.windows("^Form1$"):
                program.press_ok(box)
                box = program.box()

            form = program.form()
            shown = program.wait_status_text(form)
            time.sleep(1.2)
            self.assertTrue(program.label_pixels() != shown, "the text goes on changing under the box")
            # While a box is open the window cannot be dragged.
            program.drag(form, (200, 15), 100, 50)
            time.sleep(0.3)
            self.assertEqual(self.display.geometry(form), FORM)
            self.assertTrue(program.windows(f"^{TITLE}$"))
            # The session may end with a box open.
            program.process.send_signal(signal.SIGTERM)
            self.assertEqual(program.exit_code(), 0)


class OnOpenbox(Cases, DisplayTest):
    window_manager = True


class WithoutWindowManager(Cases, DisplayTest):
    window_manager = False


class Scaling(DisplayTest):
    """Form1 at other screen resolutions (Xft.dpi): scaled by the height of
    "0" in its font over the designed 13, and left at its place."""

    def test_the_size_follows_the_resolution_and_the_place_stays(self):
        for dpi in (72, 120, 192):
            with self.subTest(dpi=dpi):
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=self.display.env(),
                               check=True)
                with self.start() as program:
                    form = program.form()
                    left, top, width, height = self.display.geometry(form)
                    self.assertEqual((left, top), FORM[:2])
                    # Whatever the font gives, width and height come from one text height.
                    heights = [m for m in range(5, 60)
                               if (round(384 * m / 13), round(34 * m / 13)) == (width, height)]
                    self.assertTrue(heights, (width, height))
                    self.assertAlmostEqual(heights[0] / 13, dpi / 96, delta=0.15)
                    program.wait_status_text(form)


class WithoutDisplay(unittest.TestCase):
    def test_no_display_ends_with_code_1_touching_nothing(self):
        folder = harness.Folder(NEVER)
        self.addCleanup(folder.remove)
        env = dict(os.environ, LC_ALL=LOCALE)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([TOOLS.program], cwd=folder.path, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot open the display", done.stderr)
        self.assertEqual(os.listdir(folder.path), ["conf.dat"])


if __name__ == "__main__":
    harness.run_program_tests(TOOLS, "--send-wm-delete")
