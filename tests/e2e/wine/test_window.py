"""daylimit.exe's window under Wine: place, size, text, owner, dragging,
closing, and its scaling on a screen of more than 96 pixels per inch.

Set DAYLIMIT_SAVE_SCREENSHOT to a PNG path to keep a shot of the window.
"""
import os
import shutil
import unittest

import harness
from wine_session import (DAYLIMIT, WineTestCase, application_title, mul_div,
                          scaled_window_size, status_text, todays_record, CHINESE)

WS_CAPTION, WS_THICKFRAME, WS_SYSMENU, WS_POPUP = 0x00C00000, 0x00040000, 0x00080000, 0x80000000
WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_WINDOWEDGE = 0x8, 0x80, 0x100
HTCAPTION = 2
PLACE = (harness.WINDOW_LEFT, harness.WINDOW_TOP, harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)


class WindowTest(WineTestCase):

    def test_window_shows_the_status_text_at_its_place(self):
        carried = 5 * 3600
        before = self.prefix.uptime_ms()
        program, _ = self.start(record=todays_record(CHINESE, carried))
        window = program.wait_for_window()
        self.assertIsNotNone(window, program.describe())
        self.assertEqual(self.display.geometry(window), PLACE)
        self.assertGreater(self.wait_for_text() or 0, 300, "no red text in the window")
        shot = self.display.screenshot(self.prefix.log_path("window.png"))
        after = self.prefix.uptime_ms()
        # The text of some tick between the start and the shot.
        expected = {status_text(carried + seconds) for seconds in range(before // 1000, after // 1000 + 1)}
        self.assertIn(self.display.ocr(shot), expected)
        if os.environ.get("DAYLIMIT_SAVE_SCREENSHOT"):
            shutil.copyfile(shot, os.environ["DAYLIMIT_SAVE_SCREENSHOT"])

    def test_window_is_an_owned_borderless_popup_grabbed_anywhere(self):
        program, _ = self.start()
        window = program.wait_for_window()
        self.assertIsNotNone(window, program.describe())
        self.assertEqual(self.display.geometry(window), PLACE)
        # NOTE: while openbox takes the new window over, Wine's own idea of
        # its place may for a moment differ from where X shows it.
        form = harness.wait_until(lambda: self.placed(self.prefix.probe("window", "TForm1", "Form1")), 5)
        self.assertIsNotNone(form, self.prefix.probe("window", "TForm1", "Form1"))
        self.assertEqual(form["client"], "384,34")
        style, ex_style = int(form["style"], 16), int(form["exstyle"], 16)
        self.assertTrue(style & WS_POPUP)
        self.assertFalse(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), hex(style))
        self.assertFalse(ex_style & WS_EX_TOPMOST)
        self.assertEqual(set(form["hittest"].split(",")), {str(HTCAPTION)})
        # The owner is the hidden application window, off the taskbar.
        self.assertEqual(form["owner"], "1")
        self.assertEqual(form["owner_class"], "TApplication")
        self.assertEqual(form["owner_title"], application_title(DAYLIMIT))
        self.assertEqual(form["owner_visible"], "0")
        # WS_EX_TOOLWINDOW alone, beside the edge the system adds to a
        # captioned window.
        owner_ex_style = int(form["owner_exstyle"], 16)
        self.assertEqual(owner_ex_style & ~WS_EX_WINDOWEDGE, WS_EX_TOOLWINDOW, hex(owner_ex_style))

    @staticmethod
    def placed(form):
        return form if form.get("rect") == "416,131,384,34" else None

    def test_window_scales_with_a_screen_of_144_pixels_per_inch(self):
        # It grows by the height of "0" in the scaled form font over 13, and
        # stays where it was.
        self.set_pixels_per_inch(144)
        self.addCleanup(self.set_pixels_per_inch, 96)
        measured = self.prefix.probe("zero", "MS Sans Serif", str(mul_div(-11, 144, 96)))
        self.assertEqual(measured["pixels_per_inch"], "144")
        width, height = scaled_window_size(int(measured["zero_height"]))
        program, _ = self.start()
        window = program.wait_for_window()
        self.assertIsNotNone(window, program.describe())
        self.assertEqual(self.display.geometry(window),
                         (harness.WINDOW_LEFT, harness.WINDOW_TOP, width, height))
        self.assertEqual(self.prefix.probe("window", "TForm1", "Form1")["client"], f"{width},{height}")

    def set_pixels_per_inch(self, pixels_per_inch):
        self.prefix.run(["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                         "/d", str(pixels_per_inch), "/f"])

    def test_record_is_created_empty_at_start(self):
        program, folder = self.start()
        self.assertIsNotNone(program.wait_for_window(), program.describe())
        self.assertEqual(folder.read("record.txt"), b"")

    def test_dragging_moves_the_window(self):
        program, _ = self.start()
        window = program.wait_for_window()
        self.assertIsNotNone(window, program.describe())
        x, y = harness.WINDOW_LEFT + 100, harness.WINDOW_TOP + 17
        self.display.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        for step in range(1, 6):
            self.display.run(["xdotool", "sleep", "0.05",
                              "mousemove", str(x + 20 * step), str(y + 20 * step)])
        self.display.run(["xdotool", "mouseup", "1"])
        moved = (harness.WINDOW_LEFT + 100, harness.WINDOW_TOP + 100,
                 harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)
        harness.wait_until(lambda: self.display.geometry(window) == moved, 5)
        self.assertEqual(self.display.geometry(window), moved)

    def test_closing_or_the_end_of_the_session_ends_the_program_and_saves_nothing(self):
        title = application_title(DAYLIMIT)
        for command, window_class, window_title in (("close", "TForm1", "Form1"),
                                                    ("close", "TApplication", title),
                                                    ("endsession", "TForm1", "Form1"),
                                                    ("endsession", "TApplication", title)):
            with self.subTest(command=command, window=window_class):
                program, folder = self.start(record=todays_record(CHINESE, 60))
                self.assertIsNotNone(program.wait_for_window(), program.describe())
                self.wait_for_text()
                files = self.files(folder)
                answer = self.prefix.probe(command, window_class, window_title)
                self.assertEqual(answer["found"], "1")
                if command == "endsession":
                    self.assertEqual(answer["query_end_session"], "1")
                self.assertEqual(program.process.wait(15), 0)
                self.assertEqual(self.files(folder), files)


if __name__ == "__main__":
    unittest.main()
