// The request for more time as a plain value: the words' cleaning, the
// caps, the day's count, midnight's closing, a year's keeping, the words
// of the answer, and the file's lines.
#include "guard/requests/time_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guard/time/calendar.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // 2024-03-05 12:00 UTC

CalendarDate Day(const char* text) { return ParseIsoDate(text).value(); }

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CleanRequestWordsTest, DropsControlsAndBrokenUtf8AndCutsToTheCap) {
  static const struct {
    const char* name;
    std::string text;
    std::string clean;
  } kCases[] = {
      {"plain", "please, 15 more", "please, 15 more"},
      {"chinese", "我作业还没写完", "我作业还没写完"},
      {"markup is the page's to escape", "<script>alert(1)</script>", "<script>alert(1)</script>"},
      {"tabs and newlines", "one\ttwo\r\nthree", "onetwothree"},
      {"NUL, ESC, DEL", std::string("a\0b\x1b[31mc\x7f", 11), "ab[31mc"},
      {"C1 next line", "a\xc2\x85z", "az"},
      {"no-break space is not a control", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"stray continuation byte", "a\x80z", "az"},
      {"overlong slash", "a\xc0\xafz", "az"},
      {"surrogate", "a\xed\xa0\x80z", "az"},
      {"past U+10FFFF", "a\xf4\x90\x80\x80z", "az"},
      {"cut short at the end", "ab\xe4\xb8", "ab"},
      {"cut short before ASCII", "a\xe4z", "az"},
      {"emoji kept", "ok \xf0\x9f\x98\x80", "ok \xf0\x9f\x98\x80"},
      {"140 characters kept", Repeated("x", 140), Repeated("x", 140)},
      {"ASCII cut to 140", Repeated("x", 141), Repeated("x", 140)},
      {"Chinese cut to 140 characters, not bytes", Repeated("时", 150), Repeated("时", 140)},
      {"what is dropped does not count", Repeated("\n", 50) + Repeated("y", 140), Repeated("y", 140)},
  };
  for (const auto& [name, text, clean] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CleanRequestWords(text), clean);
  }
}

TEST(AskForTimeTest, TheAmountIsOneSecondToTwoHours) {
  static constexpr struct {
    std::int32_t seconds;
    AskRefusal refusal;
  } kCases[] = {
      {-900, AskRefusal::kTooLittle}, {0, AskRefusal::kTooLittle}, {1, AskRefusal::kNone},
      {15 * 60, AskRefusal::kNone},   {7200, AskRefusal::kNone},   {7201, AskRefusal::kTooMuch},
      {24 * 3600, AskRefusal::kTooMuch},
  };
  for (const auto& [seconds, refusal] : kCases) {
    SCOPED_TRACE(seconds);
    std::vector<TimeRequest> requests;
    const AskOutcome outcome = AskForTime(requests, "anna", "anna", seconds, "", Day("2024-03-05"), kNow);
    EXPECT_EQ(outcome.refusal, refusal);
    EXPECT_EQ(requests.size(), refusal == AskRefusal::kNone ? 1u : 0u);
    EXPECT_EQ(outcome.request.has_value(), refusal == AskRefusal::kNone);
  }
}

TEST(AskForTimeTest, TheNewRequestIsOpenWithCleanWordsAndTheNextId) {
  std::vector<TimeRequest> requests(1);
  requests[0].id = 7;
  requests[0].day = Day("2024-03-01");
  requests[0].asker = "ben";
  requests[0].state = RequestState::kNo;
  const AskOutcome outcome =
      AskForTime(requests, "anna", "", 1800, "homework\n<b>please</b>", Day("2024-03-05"), kNow);
  ASSERT_EQ(outcome.refusal, AskRefusal::kNone);
  ASSERT_EQ(requests.size(), 2u);
  const TimeRequest& asked = requests.back();
  EXPECT_EQ(asked.id, 8);
  EXPECT_EQ(IsoDateText(asked.day), "2024-03-05");
  EXPECT_EQ(asked.asker, "anna");
  EXPECT_EQ(asked.limit, "");
  EXPECT_EQ(asked.seconds, 1800);
  EXPECT_EQ(asked.words, "homework<b>please</b>");
  EXPECT_EQ(asked.asked_at, kNow);
  EXPECT_EQ(asked.state, RequestState::kOpen);
  EXPECT_EQ(outcome.request->id, 8);
}

// One asker's day, step by step: each row asks, then answers what it asked
// (or leaves it open), and the next row sees that.
TEST(AskForTimeTest, ThreeADayOpenOrAnsweredAndOneOpenAtATime) {
  static constexpr struct {
    const char* asker;
    const char* day;
    AskRefusal refusal;
    RequestState then;  // what the answer makes of a request that was taken
  } kSteps[] = {
      {"anna", "2024-03-05", AskRefusal::kNone, RequestState::kOpen},
      {"anna", "2024-03-05", AskRefusal::kOneOpen, RequestState::kOpen},
      {"ben", "2024-03-05", AskRefusal::kNone, RequestState::kOpen},  // another's open one is his own
      {"anna", "2024-03-05", AskRefusal::kOneOpen, RequestState::kYes},  // answered now: anna's first
      {"anna", "2024-03-05", AskRefusal::kNone, RequestState::kNo},
      {"anna", "2024-03-05", AskRefusal::kNone, RequestState::kOpen},
      // Three today, one still open: the count is the last word.
      {"anna", "2024-03-05", AskRefusal::kThreeToday, RequestState::kOpen},
      {"ben", "2024-03-05", AskRefusal::kOneOpen, RequestState::kOpen},
      // Tomorrow: yesterday's open ones are closed, the count starts again.
      {"anna", "2024-03-06", AskRefusal::kNone, RequestState::kOpen},
  };
  std::vector<TimeRequest> requests;
  std::int32_t last_anna = 0;
  int step = 0;
  for (const auto& [asker, day, refusal, then] : kSteps) {
    SCOPED_TRACE(++step);
    const AskOutcome outcome = AskForTime(requests, asker, asker, 900, "", Day(day), kNow);
    EXPECT_EQ(outcome.refusal, refusal);
    if (outcome.request && std::string(asker) == "anna") last_anna = outcome.request->id;
    // The answer goes to anna's last request, taken now or before.
    for (TimeRequest& request : requests) {
      if (request.id == last_anna && request.state == RequestState::kOpen) request.state = then;
    }
  }
  EXPECT_EQ(CountedToday(requests, "anna", Day("2024-03-05")), 3);
  EXPECT_EQ(CountedToday(requests, "ben", Day("2024-03-05")), 1);
  EXPECT_EQ(CountedToday(requests, "anna", Day("2024-03-06")), 1);
  // ben's and anna's third were open at midnight.
  int closed = 0;
  for (const TimeRequest& request : requests) closed += request.state == RequestState::kClosed;
  EXPECT_EQ(closed, 2);
}

TEST(CloseBeforeTest, MidnightClosesOnlyTheOpenOnesOfDaysBefore) {
  static constexpr struct {
    const char* day;
    RequestState before;
    RequestState after;
  } kCases[] = {
      {"2024-03-04", RequestState::kOpen, RequestState::kClosed},
      {"2024-02-01", RequestState::kOpen, RequestState::kClosed},
      {"2024-03-04", RequestState::kYes, RequestState::kYes},
      {"2024-03-04", RequestState::kNo, RequestState::kNo},
      {"2024-03-05", RequestState::kOpen, RequestState::kOpen},  // still open in the end's grace
  };
  for (const auto& [day, before, after] : kCases) {
    SCOPED_TRACE(std::string(day) + " " + RequestStateName(before));
    std::vector<TimeRequest> requests(1);
    requests[0].day = Day(day);
    requests[0].state = before;
    EXPECT_EQ(CloseBefore(requests, Day("2024-03-05")), after != before);
    EXPECT_EQ(requests[0].state, after);
    EXPECT_EQ(requests[0].answered_at, 0);
  }
}

TEST(DropOldTest, AYearIsKept) {
  static constexpr struct {
    const char* day;
    bool kept;
  } kCases[] = {
      {"2024-03-05", true}, {"2023-03-05", true},  // 366 days before, over 2024's leap day
      {"2023-03-04", false}, {"2020-01-01", false},
  };
  for (const auto& [day, kept] : kCases) {
    SCOPED_TRACE(day);
    std::vector<TimeRequest> requests(1);
    requests[0].day = Day(day);
    DropOld(requests, Day("2024-03-05"));
    EXPECT_EQ(requests.size(), kept ? 1u : 0u);
  }
}

TEST(RequestWordsTest, TheAnswerAndTheRefusalsInBothLanguages) {
  static const struct {
    std::string said;
    const char* words;
  } kCases[] = {
      {AnswerWords(true, 1800, true), "已同意：多 30 分钟"},
      {AnswerWords(true, 1800, false), "Yes: 30 more minutes"},
      {AnswerWords(true, 60, false), "Yes: 1 more minute"},
      {AnswerWords(true, 5400, false), "Yes: 1 h 30 min more"},
      {AnswerWords(true, 5400, true), "已同意：多 1 小时 30 分钟"},
      {AnswerWords(false, 0, true), "这次不行"},
      {AnswerWords(false, 0, false), "Not this time"},
      {AskRefusalWords(AskRefusal::kThreeToday, true), "你今天已经问过三次了"},
      {AskRefusalWords(AskRefusal::kThreeToday, false), "you have asked three times today"},
      {AskRefusalWords(AskRefusal::kNone, false), ""},
  };
  for (const auto& [said, words] : kCases) {
    SCOPED_TRACE(words);
    EXPECT_EQ(said, words);
  }
  for (const AskRefusal refusal : {AskRefusal::kOneOpen, AskRefusal::kTooMuch, AskRefusal::kTooLittle}) {
    for (const bool chinese : {true, false}) EXPECT_FALSE(AskRefusalWords(refusal, chinese).empty());
  }
}

TEST(RequestsFileTest, EachRequestIsALineThatReadsBackAsItWas) {
  std::vector<TimeRequest> requests(2);
  requests[0] = {1, Day("2024-03-04"), "anna", "anna", 900, "\"quoted\" \\ 时间", kNow - 86400,
                 RequestState::kYes, 1800, kNow - 86000};
  requests[1] = {2, Day("2024-03-05"), "ben", "", 7200, "", kNow, RequestState::kOpen, 0, 0};
  const std::string bytes = FormatRequests(requests);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
  const std::vector<TimeRequest> read = ParseRequests(bytes);
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].id, requests[i].id);
    EXPECT_TRUE(SameDay(read[i].day, requests[i].day));
    EXPECT_EQ(read[i].asker, requests[i].asker);
    EXPECT_EQ(read[i].limit, requests[i].limit);
    EXPECT_EQ(read[i].seconds, requests[i].seconds);
    EXPECT_EQ(read[i].words, requests[i].words);
    EXPECT_EQ(read[i].asked_at, requests[i].asked_at);
    EXPECT_EQ(read[i].state, requests[i].state);
    EXPECT_EQ(read[i].granted, requests[i].granted);
    EXPECT_EQ(read[i].answered_at, requests[i].answered_at);
  }
}

TEST(RequestsFileTest, ALineThatDoesNotReadLosesOnlyItself) {
  TimeRequest good;
  good.id = 4;
  good.day = Day("2024-03-05");
  good.asker = "anna";
  good.seconds = 900;
  const std::string line = FormatRequests({good});
  static const struct {
    const char* name;
    std::string bad;
  } kCases[] = {
      {"torn", line.substr(0, line.size() / 2) + "\n"},
      {"not JSON", "hello\n"},
      {"an array", "[1,2]\n"},
      {"an unknown state", std::string(line).replace(line.find("\"open\""), 6, "\"maybe\"")},
      {"a bad day", std::string(line).replace(line.find("2024-03-05"), 10, "2024-13-05")},
      {"a number as a name", std::string(line).replace(line.find("\"anna\""), 6, "42")},
      {"a field missing", std::string(line).replace(line.find("\"words\""), 7, "\"other\"")},
  };
  for (const auto& [name, bad] : kCases) {
    SCOPED_TRACE(name);
    const std::vector<TimeRequest> read = ParseRequests(line + bad + "\r\n" + line);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id, 4);
    EXPECT_EQ(read[1].id, 4);
  }
}

}  // namespace
}  // namespace daylimit
