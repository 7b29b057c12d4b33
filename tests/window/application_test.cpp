/*
 * Covers how the program names itself and how it reports failures. ErrorReporter runs a handler,
 * catches what it throws and shows the text in an ErrorBox. A fake box that triggers more failures
 * while it is open checks that boxes neither nest nor queue up.
 */
#include "window/application.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "usage/errors.h"

namespace daylimit {
namespace {

TEST(ApplicationTest, TitleComesFromTheProgramFilesName) {
  // The title is the file name up to its first dot, with both kinds of slash ending the folder
  // part. The first byte stays and the rest becomes lower case: MY.day.limit.exe gives My.
  static const std::array<std::pair<const char*, const char*>, 7> kCases{{
      {"C:\\Program Files\\daylimit\\daylimit.exe", "daylimit"},  // the first byte is kept
      {"C:\\x\\DAYLIMIT.EXE", "Daylimit"},
      {"C:\\x\\DayLimit.exe", "Daylimit"},
      {"/usr/bin/daylimit", "daylimit"},
      {"./build/linux/DayLimit", "Daylimit"},
      {"MY.day.limit.exe", "My"},
      {"", ""},
  }};
  for (const auto& [path, title] : kCases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ApplicationTitle(path), title);
  }
}

TEST(ApplicationTest, BoxTextGetsAFullStopAfterAByteAboveIt) {
  // The last byte decides: the 2 of error 32 has code 50, above the full stop's 46, so a stop is
  // added. An empty message has no last byte and stays empty.
  static const std::array<std::pair<std::string, std::string>, 7> kCases{{
      {"File not found", "File not found."},
      {"I/O error 32", "I/O error 32."},
      {"'' is not a valid integer value", "'' is not a valid integer value."},
      {"'7200 and a' is not a valid integer value", "'7200 and a' is not a valid integer value."},
      {"", ""},
      {"Done.", "Done."},
      {"Really!", "Really!"},  // "!" is below "."
  }};
  for (const auto& [message, text] : kCases) {
    EXPECT_EQ(ErrorBoxText(message), text);
  }
  // The last byte is 169 unsigned; as a signed char it would be -87, below the full stop, and get
  // none.
  EXPECT_EQ(ErrorBoxText("\xC3\xA9"), "\xC3\xA9.");  // compared as unsigned bytes
}

// A box whose own loop delivers more failures while it is open, as timer
// events reach a real box.
class LoopingBox : public ErrorBox {
 public:
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back(text);
    ++open;
    // Stays at 1 as long as no box is shown from inside another.
    max_open = std::max(max_open, open);
    EXPECT_EQ(caption, "Daylimit");
    if (while_open) {
      // The hook is cleared before it runs, so a box shown from within it or after it does not
      // start it again.
      auto run = std::exchange(while_open, nullptr);
      run();
    }
    --open;
  }
  std::vector<std::string> shown;
  std::function<void()> while_open;
  int open = 0;
  int max_open = 0;
};

TEST(ApplicationTest, FailuresUnderAnOpenBoxDoNotPileUp) {
  LoopingBox box;
  ErrorReporter reporter("Daylimit", box);
  auto bad_limit = [] { throw ConvertError(""); };
  box.while_open = [&] {
    // These failures have the text already on show, so they are dropped and nothing waits when the
    // box closes.
    for (int tick = 0; tick < 1000; ++tick) reporter.Run(bad_limit);
  };
  reporter.Run(bad_limit);
  EXPECT_EQ(box.max_open, 1);
  EXPECT_EQ(box.shown, std::vector<std::string>{"'' is not a valid integer value."});
}

TEST(ApplicationTest, ADifferentFailureUnderAnOpenBoxIsShownWhenItCloses) {
  LoopingBox box;
  ErrorReporter reporter("Daylimit", box);
  box.while_open = [&] {
    for (int tick = 0; tick < 5; ++tick) reporter.Run([] { throw ConvertError(""); });
    reporter.Run([] { throw IoError(32); });
    reporter.Run([] { throw IoError(5); });  // only the latest waits
  };
  reporter.Run([] { throw IoError(2); });
  EXPECT_EQ(box.max_open, 1);
  // The failures with codes 32 and 5 each replace the one waiting before them, so one further box
  // follows the first.
  EXPECT_EQ(box.shown, (std::vector<std::string>{"File not found.", "File access denied."}));
  // Afterwards boxes come as before.
  reporter.Run([] { throw IoError(2); });
  // The text equals that of the first box and is shown again: repeats are dropped only while a box
  // is open.
  EXPECT_EQ(box.shown.size(), 3u);
}

TEST(ApplicationTest, AFailedHandlerIsAbandonedWhereItFailed) {
  LoopingBox box;
  ErrorReporter reporter("Daylimit", box);
  int steps = 0;
  reporter.Run([&] {
    ++steps;
    throw IoError(5);
    ++steps;  // never runs
  });
  EXPECT_EQ(steps, 1);
  // The reporter swallowed the exception, so the next handler runs normally and adds no box.
  reporter.Run([&] { ++steps; });
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(box.shown.size(), 1u);
}

}  // namespace
}  // namespace daylimit
