"""The error box under Wine: a missing conf.dat is reported before the window
is shown, the failing ticks that follow never pile up boxes, and the program
carries on after each OK with its ticks going on."""
import time
import unittest

import harness
from wine_session import DAYLIMIT, WineTestCase, application_title

# WINEDEBUG=+msgbox logs every box's text as it opens.
OPENED = "MSGBOX_OnInit"
FILE_NOT_FOUND = 'MSGBOX_OnInit L"File not found."'
BAD_LIMIT = "MSGBOX_OnInit L\"'' is not a valid integer value.\""
WS_DISABLED = 0x08000000


class ErrorBoxTest(WineTestCase):
    title = application_title(DAYLIMIT)

    def test_missing_conf_is_reported_and_the_program_carries_on(self):
        program, folder = self.start(conf=None, debug="+msgbox")
        boxes = f"^{self.title}$"

        self.assertIsNotNone(program.wait_for_window(boxes), program.describe())
        self.assertIn(FILE_NOT_FOUND, program.log())
        self.assertEqual(program.windows("^Form1$"), [], "the window shows before the box is closed")
        # Ticks fail under the open box every second; they open no box of
        # their own while it is open.
        for _ in range(3):
            time.sleep(1)
            self.assertEqual(len(program.windows(boxes)), 1)
        self.assertEqual(program.log().count(OPENED), 1)

        # After OK the latest different failure comes up, once; after its OK
        # the window is made and shown, and the ticks go on failing one box
        # at a time.
        self.press_ok()
        self.assertTrue(self.wait_for_log(program, BAD_LIMIT, 1), program.describe())
        self.press_ok()
        self.assertIsNotNone(program.wait_for_window("^Form1$"), program.describe())
        self.assertTrue(self.wait_for_log(program, BAD_LIMIT, 2), program.describe())
        self.assertEqual(program.log().count(OPENED), 3)
        self.assertLessEqual(len(program.windows(boxes)), 1)
        # The window cannot be used or dragged under the box.
        self.assertTrue(int(self.prefix.probe("window", "TForm1", "Form1")["style"], 16) & WS_DISABLED)

        # The ticks still set the running total under the open box.
        self.assertTrue(self.wait_for_text(), "no status text under the box")
        first = self.pixels()
        time.sleep(1.5)
        self.assertNotEqual(self.pixels(), first, "the status text stopped changing")
        self.assertIsNone(program.process.poll())
        # The start-up ended at conf.dat: record.txt was never made.
        self.assertFalse(folder.exists("record.txt"))

        # Closing the window under an open box ends the program all the same.
        self.assertEqual(self.prefix.probe("close", "TForm1", "Form1")["found"], "1")
        self.assertEqual(program.process.wait(15), 0)

    def press_ok(self):
        self.assertEqual(self.prefix.probe("ok", self.title)["found"], "1")

    def wait_for_log(self, program, line, count, timeout=10):
        return harness.wait_until(lambda: program.log().count(line) >= count, timeout)


if __name__ == "__main__":
    unittest.main()
