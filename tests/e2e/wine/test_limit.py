"""A limit already reached, under Wine: the record line of the tick that
reached it, and one request to the stand-in shutdown.exe with the Chinese
warning, whole in the wide command line under a Chinese and an English
locale alike."""
import datetime
import re
import time
import unittest

import harness
from wine_session import CHINESE, ENGLISH, WineTestCase, date_text, todays_record

PARAMETERS = "/s /C " + harness.WARNING
# The tool as the shell starts it, then its parameters.
COMMAND_LINE = re.compile(r'"[^"]*\\shutdown\.exe ?" (.*)', re.IGNORECASE | re.DOTALL)


class LimitTest(WineTestCase):

    def requests(self, folder, kind):
        """The command lines the stand-in recorded, one per start."""
        name = f"shutdown-request-{kind}.txt"
        return folder.read(name).split(b"\n")[:-1] if folder.exists(name) else []

    def test_reached_limit_saves_the_total_and_requests_the_shutdown(self):
        carried = 7200
        for locale in (CHINESE, ENGLISH):
            with self.subTest(locale=locale):
                day_before, before = datetime.date.today(), self.prefix.uptime_ms()
                program, folder = self.start(conf="limit3600\r\n", record=todays_record(locale, carried),
                                             locale=locale)
                requested = harness.wait_until(
                    lambda: self.requests(folder, "w") and self.requests(folder, "a"), 20)
                self.assertTrue(requested, program.describe())
                day_after, after = datetime.date.today(), self.prefix.uptime_ms()

                # The record of the tick that reached the limit: today's date
                # text, "*" and the total, carried seconds included.
                line = re.fullmatch(rb"(.*)\*(-?\d+)\r\n", folder.read("record.txt"), re.DOTALL)
                self.assertIsNotNone(line, folder.read("record.txt"))
                self.assertIn(line.group(1).decode(),
                              {date_text(locale, day_before), date_text(locale, day_after)})
                self.assertGreaterEqual(int(line.group(2)), carried + before // 1000)
                self.assertLessEqual(int(line.group(2)), carried + after // 1000)

                wide = COMMAND_LINE.fullmatch(self.requests(folder, "w")[0].decode("utf-8"))
                self.assertIsNotNone(wide, self.requests(folder, "w"))
                self.assertEqual(wide.group(1), PARAMETERS)
                if locale == CHINESE:
                    ansi = COMMAND_LINE.fullmatch(self.requests(folder, "a")[0].decode("gbk"))
                    self.assertEqual(ansi and ansi.group(1), PARAMETERS)

                # Both timers are off: no second request, and the window stays.
                time.sleep(2)
                self.assertEqual(len(self.requests(folder, "w")), 1)
                self.assertIsNone(program.process.poll())
                self.assertTrue(program.windows("^Form1$"))


if __name__ == "__main__":
    unittest.main()
