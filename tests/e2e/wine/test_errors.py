"""The error box under Wine: a missing conf.dat is reported before the window
is shown, the failing ticks that follow never pile up boxes, and the program
carries on after each OK with its ticks going on."""
import time
import unittest

import harness
from wine_session import DAYLIMIT, WineTestCase, application_title

FILE_NOT_FOUND = 'MSGBOX_OnInit L"File not found."'
BAD_LIMIT = "MSGBOX_OnInit L\"'' is not a valid integer value.\""


class ErrorBoxTest(WineTestCase):
    box_name = f"^{application_title(DAYLIMIT)}$"

    def test_missing_conf_is_reported_and_the_program_carries_on(self):
        # WINEDEBUG=+msgbox logs every box's text as it opens.
        program, folder = self.start(conf=None, debug="+msgbox")

        box = program.wait_for_window(self.box_name)
        self.assertIsNotNone(box, program.log())
        self.assertIn(FILE_NOT_FOUND, program.log())
        self.assertEqual(program.windows("^Form1$"), [], "the window shows before the box is closed")
        # Ticks fail under the open box every second; they open no box of
        # their own while it is open.
        for _ in range(3):
            time.sleep(1)
            self.assertEqual(len(program.windows(self.box_name)), 1)
        self.assertEqual(program.log().count("MSGBOX_OnInit"), 1)

        # After OK the latest different failure comes up, once; after its OK
        # the window is made and shown, and the ticks go on failing one box
        # at a time.
        box = self.press_ok(program, box)
        self.assertIsNotNone(box, program.log())
        self.assertTrue(self.wait_for_log(program, BAD_LIMIT, 1), program.log())
        self.press_ok(program, box)
        self.assertIsNotNone(program.wait_for_window("^Form1$"), program.log())
        self.assertTrue(self.wait_for_log(program, BAD_LIMIT, 2))
        self.assertLessEqual(len(program.windows(self.box_name)), 1)

        # The ticks still set the running total under the open box.
        self.assertTrue(self.wait_for_text(), "no status text under the box")
        first = self.pixels()
        time.sleep(1.5)
        self.assertNotEqual(self.pixels(), first, "the status text stopped changing")
        self.assertIsNone(program.process.poll())
        # The start-up ended at conf.dat: record.txt was never made.
        self.assertFalse(folder.exists("record.txt"))

    def press_ok(self, program, box):
        """Presses Return on a box until it closes; returns the box that
        follows it, once one has come."""
        # NOTE: a box that has just been mapped may not take keys yet.
        for _ in range(10):
            self.display.run(["xdotool", "key", "--window", str(box), "Return"])
            if harness.wait_until(lambda: box not in program.windows(self.box_name), 1):
                break
        else:
            self.fail("the box does not close")
        following = harness.wait_until(lambda: program.windows(self.box_name), 5)
        return following[0] if following else None

    def wait_for_log(self, program, line, count, timeout=10):
        return harness.wait_until(lambda: program.log().count(line) >= count, timeout)


if __name__ == "__main__":
    unittest.main()
