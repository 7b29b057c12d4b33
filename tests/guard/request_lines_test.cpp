// How the parent's verbs say a child's requests for more time: status's
// line under the table for each one open today, and history --csv's last
// column, both from the guard's requests.txt in a sandbox, with no guard.
#include "guard/requests/request_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "guard/cli/command_line.h"
#include "guard/cli/guard_options.h"
#include "guard/cli/guard_verbs.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

// The guard's zone is UTC+8: its 2024-03-05 began at 2024-03-04 16:00 UTC,
// and now is 20:00 there.
constexpr std::int64_t kMidnight = 1709568000;
constexpr std::int64_t kNow = kMidnight + 20 * 3600;

TimeRequest RequestOf(std::int32_t id, const char* asker, const char* limit, std::int32_t seconds,
                      std::int64_t into_day, RequestState state = RequestState::kOpen, std::int32_t granted = 0) {
  TimeRequest request;
  request.id = id;
  request.day = ParseIsoDate("2024-03-05").value();
  request.asker = asker;
  request.limit = limit;
  request.seconds = seconds;
  request.asked_at = kMidnight + into_day;
  request.state = state;
  request.granted = granted;
  if (state == RequestState::kYes || state == RequestState::kNo) request.answered_at = request.asked_at + 120;
  return request;
}

TEST(RequestLinesTest, TheClockIsTheGuardsAndTheAmountAsGrantTakesIt) {
  static constexpr std::array<std::tuple<std::int64_t, std::string_view>, 5> kClocks{{
      {0, "00:00"},
      {14 * 3600 + 5 * 60 + 59, "14:05"},
      {86399, "23:59"},
      {-60, "23:59"},                  // the evening before
      {-3 * 86400 + 7 * 3600, "07:00"},  // days before, at the same offset
  }};
  for (const auto& [since, clock] : kClocks) {
    SCOPED_TRACE(since);
    EXPECT_EQ(RequestClock(kMidnight + since, kMidnight), clock);
  }
  static constexpr std::array<std::tuple<std::int32_t, std::string_view>, 7> kAmounts{{
      {1, "1m"}, {60, "1m"}, {90, "2m"}, {1800, "30m"}, {3600, "1h"}, {5400, "1h30m"}, {7200, "2h"},
  }};
  for (const auto& [seconds, text] : kAmounts) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(RequestAmountText(seconds), text);
  }
}

TEST(RequestLinesTest, AnOpenRequestsLineSaysWhoHowMuchWhenAndHowToAnswer) {
  TimeRequest request = RequestOf(3, "anna", "anna", 1800, 14 * 3600 + 5 * 60);
  request.words = "the castle is nearly done";
  EXPECT_EQ(OpenRequestWords(request, false, kMidnight),
            "request 3: anna asks for 30 min (14:05): \"the castle is nearly done\" — "
            "daylimit-guard requests answer 3 yes|no");
  EXPECT_EQ(OpenRequestWords(request, true, kMidnight),
            "请求 3：anna 要 30 分钟（14:05）：“the castle is nearly done”  —  daylimit-guard requests answer 3 yes|no");
  // No words, no quotes; and nothing of a file's that could steer the
  // parent's terminal reaches it.
  request.words = "";
  EXPECT_EQ(OpenRequestWords(request, false, kMidnight),
            "request 3: anna asks for 30 min (14:05) — daylimit-guard requests answer 3 yes|no");
  request.words = "\x1b]0;pwned\x07red\x1b[31m";
  EXPECT_EQ(OpenRequestWords(request, false, kMidnight).find('\x1b'), std::string::npos);
}

TEST(RequestLinesTest, TheCsvCellIsTheDaysRequestsOldestFirstWithoutTheirWords) {
  std::vector<TimeRequest> requests{RequestOf(4, "anna", "anna", 900, 14 * 3600 + 20 * 60, RequestState::kNo),
                                    RequestOf(3, "anna", "anna", 1800, 14 * 3600 + 5 * 60, RequestState::kYes, 2700),
                                    RequestOf(5, "anna", "anna", 600, 21 * 3600)};
  requests[1].words = "=HYPERLINK(\"http://evil.example\")";
  TimeRequest yesterday = RequestOf(2, "anna", "anna", 600, -3600, RequestState::kClosed);
  yesterday.day = ParseIsoDate("2024-03-04").value();
  requests.push_back(yesterday);
  EXPECT_EQ(RequestsCell(requests, ParseIsoDate("2024-03-05").value(), kMidnight),
            "14:05 30m yes 45m; 14:20 15m no; 21:00 10m open");
  EXPECT_EQ(RequestsCell(requests, ParseIsoDate("2024-03-04").value(), kMidnight), "23:00 10m closed");
  EXPECT_EQ(RequestsCell(requests, ParseIsoDate("2024-03-03").value(), kMidnight), "");
}

constexpr const char* kRules =
    "limit all 2h\n"
    "[account anna]\n"
    "limit all 1h\n"
    "[account ben]\n"
    "limit all 30m\n";

class RequestVerbsTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("state");
    std::filesystem::create_directory("etc");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", kRules);
    Publish("state/status", "", 4320, 7200);
    Publish("state/status-anna", "anna", 2400, 3600);
    Publish("state/status-ben", "ben", 600, 1800);
    TimeRequest yesterdays = RequestOf(1, "ben", "ben", 600, -7200);
    yesterdays.day = ParseIsoDate("2024-03-04").value();  // never closed: no guard ran at midnight
    std::vector<TimeRequest> requests{yesterdays,
                                      RequestOf(2, "anna", "anna", 900, 13 * 3600, RequestState::kYes, 900),
                                      RequestOf(3, "anna", "anna", 1800, 14 * 3600 + 5 * 60),
                                      RequestOf(4, "ben", "ben", 600, 15 * 3600, RequestState::kNo),
                                      RequestOf(5, "dora", "", 2700, 19 * 3600 + 30 * 60)};
    requests[2].words = "the castle is nearly done";
    WriteBytes("state/requests.txt", FormatRequests(requests));
  }

  static void Publish(const char* path, const char* account, std::int32_t total, std::int32_t limit) {
    GuardStatus status{ParseIsoDate("2024-03-05").value(), total, limit, 0, std::int64_t{limit} - total,
                       false, true, kNow, total, kEndLimit, "", ""};
    status.account = account;
    WriteBytes(path, FormatGuardStatus(status));
  }

  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    for (const char* option : {"--state-dir", "state", "--conf", "etc/conf.dat"}) arguments.push_back(option);
    const GuardOptions options = ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), {});
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, chinese, {}, {}, caller_, {}};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  // What status printed past the table's last row (ben's).
  std::string UnderTheTable() const { return out_.substr(out_.find('\n', out_.find("\nben ") + 1) + 1); }

  NativeSystem system_;
  VerbCaller caller_;
  GuardTime now_{ParseIsoDate("2024-03-05").value(), 20 * 3600, kNow};
  std::string out_;
  std::string err_;
};

TEST_F(RequestVerbsTest, TheParentsStatusHasALineForEachRequestOpenToday) {
  EXPECT_EQ(Run({"status"}), 0) << err_;
  EXPECT_EQ(UnderTheTable(),
            "request 3: anna asks for 30 min (14:05): \"the castle is nearly done\" — "
            "daylimit-guard requests answer 3 yes|no\n"
            "request 5: dora asks for 45 min (19:30) — daylimit-guard requests answer 5 yes|no\n");
  EXPECT_EQ(Run({"status"}, true), 0);
  EXPECT_EQ(out_.substr(out_.find("请求 3")),
            "请求 3：anna 要 30 分钟（14:05）：“the castle is nearly done”  —  daylimit-guard requests answer 3 yes|no\n"
            "请求 5：dora 要 45 分钟（19:30）  —  daylimit-guard requests answer 5 yes|no\n");

  // One account's status: that account's requests alone; the computer's
  // when the rules limit no account.
  EXPECT_EQ(Run({"status", "--account", "anna"}), 0);
  EXPECT_EQ(out_,
            "account anna: today 40 min of 1 h, 20 min left\n"
            "request 3: anna asks for 30 min (14:05): \"the castle is nearly done\" — "
            "daylimit-guard requests answer 3 yes|no\n");
  EXPECT_EQ(Run({"status", "--account", "ben"}), 0);
  EXPECT_EQ(out_, "account ben: today 10 min of 30 min, 20 min left\n");
  WriteBytes("etc/rules.txt", "limit all 2h\n");
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(out_.substr(out_.find('\n') + 1),
            "request 3: anna asks for 30 min (14:05): \"the castle is nearly done\" — "
            "daylimit-guard requests answer 3 yes|no\n"
            "request 5: dora asks for 45 min (19:30) — daylimit-guard requests answer 5 yes|no\n");

  // With no guard running the lines are still said: the file is read directly.
  WriteBytes("etc/rules.txt", kRules);
  std::filesystem::remove("state/status");
  EXPECT_EQ(Run({"status"}), kGuardNotRunning);
  EXPECT_NE(out_.find("request 5: dora"), std::string::npos) << out_;
}

TEST_F(RequestVerbsTest, NoFileOrAChildsStatusHasNoRequestLines) {
  caller_ = {"anna", false};
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(out_, "account anna: today 40 min of 1 h, 20 min left\n");
  caller_ = {};
  std::filesystem::remove("state/requests.txt");
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(UnderTheTable(), "");
  EXPECT_EQ(err_, "");
}

TEST_F(RequestVerbsTest, HistoryCsvEndsEachDayWithThatLimitsRequests) {
  std::vector<HistoryDay> days;
  RememberDay(days, {ParseIsoDate("2024-03-04").value(), 3000, 7200, 0});
  RememberDay(days, {ParseIsoDate("2024-03-05").value(), 4320, 7200, 0});
  WriteBytes("state/history.txt", FormatHistory(days));
  WriteBytes("state/history-anna.txt", FormatHistory(days));
  WriteBytes("state/history-ben.txt", FormatHistory(days));
  struct Case {
    std::vector<const char*> arguments;
    const char* out;
  };
  const Case kCases[] = {
      {{"history", "--csv", "--days", "2"},
       "date,total_seconds,limit_seconds,extra_seconds,requests\n"
       "2024-03-05,4320,7200,0,19:30 45m open\n"
       "2024-03-04,3000,7200,0,\n"},
      {{"history", "--csv", "--days", "2", "--account", "anna"},
       "date,total_seconds,limit_seconds,extra_seconds,requests\n"
       "2024-03-05,4320,7200,0,13:00 15m yes 15m; 14:05 30m open\n"
       "2024-03-04,3000,7200,0,\n"},
      {{"history", "--csv", "--days", "2", "--account", "ben"},
       "date,total_seconds,limit_seconds,extra_seconds,requests\n"
       "2024-03-05,4320,7200,0,15:00 10m no\n"
       "2024-03-04,3000,7200,0,22:00 10m open\n"},
  };
  for (const auto& [arguments, out] : kCases) {
    SCOPED_TRACE(arguments.back());
    EXPECT_EQ(Run(arguments), 0) << err_;
    EXPECT_EQ(out_, out);
  }
}

}  // namespace
}  // namespace daylimit
