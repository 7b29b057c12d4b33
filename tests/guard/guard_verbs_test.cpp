// The parent's verbs against the guard's files in a sandbox: what they
// print, their exit codes, and what grant writes.
#include "guard/cli/command_line.h"
#include "guard/cli/guard_verbs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "guard/cli/grant_amount.h"
#include "guard/files/grant.h"
#include "guard/time/calendar.h"
#include "guard/files/guard_history.h"
#include "guard/cli/guard_texts.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // UTC seconds, on 2024-03-05 for the guard

class GuardVerbsTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("state");
  }

  // Runs daylimit-guard with the arguments and --state-dir state.
  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    arguments.push_back("--state-dir");
    arguments.push_back("state");
    GuardOptions defaults;
    defaults.conf_path = "etc/conf.dat";
    const GuardOptions options =
        ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), defaults);
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, chinese, {}, {}};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  static void WriteStatus(std::int32_t total, std::optional<std::int32_t> limit, std::int32_t extra, bool ending,
                          bool running, std::int64_t updated) {
    std::optional<std::int64_t> left;
    if (limit) left = std::int64_t{*limit} + extra - total;
    WriteBytes("state/status",
               FormatGuardStatus({ParseIsoDate("2024-03-05").value(), total, limit, extra, left, ending, running, updated}));
  }

  NativeSystem system_;
  GuardTime now_{ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow};
  std::string out_;
  std::string err_;
};

TEST_F(GuardVerbsTest, StatusSaysTodaysUseInWordsAndWhetherAGuardRuns) {
  struct Case {
    const char* name;
    bool written, running;
    std::int64_t age;
    int code;
    const char* out;
  };
  static constexpr Case kCases[] = {
      {"a running guard", true, true, 30, 0, "today 1 h 12 min of 2 h + 30 min extra, 1 h 18 min left\n"},
      {"no status at all", false, true, 0, kGuardNotRunning,
       "the guard has published no status (state/status): it does not run, or has not started yet\n"},
      {"a guard that stopped", true, false, 30, kGuardNotRunning,
       "the guard is not running: no limit is enforced now\n"},
      {"a guard that stopped answering", true, true, 151, kGuardNotRunning,
       "the guard's status is 2 min old: the guard does not answer\n"},
      {"a status from the future", true, true, -3600, kGuardNotRunning,
       "the guard's status is 1 h old: the guard does not answer\n"},
  };
  for (const auto& [name, written, running, age, code, out] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/status");
    if (written) WriteStatus(4320, 7200, 1800, false, running, kNow - age);
    EXPECT_EQ(Run({"status"}), code);
    EXPECT_EQ(out_, out);
  }
  EXPECT_EQ(Run({"status", "now"}), kVerbUsage);
  EXPECT_EQ(err_, "daylimit-guard status: takes no arguments, not now\nusage: daylimit-guard status \n");
}

TEST(GuardTextsTest, StatusWordsInEnglishAndChinese) {
  struct Case {
    std::int32_t total;
    std::optional<std::int32_t> limit;
    std::int32_t extra;
    bool ending;
    const char* english;
    const char* chinese;
  };
  const Case kCases[] = {
      {4320, 7200, 0, false, "today 1 h 12 min of 2 h, 48 min left", "今天已用 1 小时 12 分钟，上限 2 小时，还剩 48 分钟"},
      {4320, 7200, -900, false, "today 1 h 12 min of 2 h - 15 min extra, 33 min left",
       "今天已用 1 小时 12 分钟，上限 2 小时（减去 15 分钟），还剩 33 分钟"},
      {7170, 7200, 0, false, "today 1 h 59 min of 2 h, 1 min left", "今天已用 1 小时 59 分钟，上限 2 小时，还剩 1 分钟"},
      {7230, 7200, 0, true, "today 2 h of 2 h: time is up, the computer is being shut down",
       "今天已用 2 小时，上限 2 小时，时间已到，电脑正在关机"},
      {59, std::nullopt, 0, false, "today 0 min, no limit", "今天已用 0 分钟，没有上限"},
  };
  for (const auto& [total, limit, extra, ending, english, chinese] : kCases) {
    SCOPED_TRACE(english);
    std::optional<std::int64_t> left;
    if (limit) left = std::int64_t{*limit} + extra - total;
    const GuardStatus status{{2024, 3, 5, 2}, total, limit, extra, left, ending, true, kNow};
    EXPECT_EQ(StatusWords(status, false), english);
    EXPECT_EQ(StatusWords(status, true), chinese);
  }
}

TEST(GrantTest, AmountsParseToSecondsOrSayWhatIsWrong) {
  struct Case {
    const char* text;
    std::int32_t seconds;  // 0: refused
  };
  static constexpr Case kCases[] = {
      {"30m", 1800},  {"1h", 3600},  {"90", 5400},  {"-15m", -900}, {"1h30m", 5400}, {"+10", 600},
      {"24h", 86400}, {"25h", 0},    {"0", 0},      {"", 0},        {"-", 0},        {"10s", 0},
      {"1m30", 0},    {"30m1h", 0},  {"1.5h", 0},   {"99999999999", 0},
  };
  for (const auto& [text, seconds] : kCases) {
    SCOPED_TRACE(text);
    if (seconds != 0) {
      EXPECT_EQ(ParseGrantAmount(text), seconds);
    } else {
      EXPECT_THROW(ParseGrantAmount(text), UsageError);
    }
  }
}

// Today's extra time adds up; yesterday's counts nothing; a sum past a day
// either way is refused.
TEST_F(GuardVerbsTest, GrantAddsToTodaysExtraTime) {
  struct Case {
    const char* name;
    const char* before;  // grant.txt, or nullptr
    const char* amount;
    int code;
    const char* after;
  };
  static constexpr Case kCases[] = {
      {"a first grant", nullptr, "30m", 0, "2024-03-05*1800\r\n"},
      {"another today", "2024-03-05*1800\r\n", "10", 0, "2024-03-05*2400\r\n"},
      {"time taken back", "2024-03-05*1800\r\n", "-15m", 0, "2024-03-05*900\r\n"},
      {"yesterday's is over", "2024-03-04*1800\r\n", "1h", 0, "2024-03-05*3600\r\n"},
      {"more than a day in all", "2024-03-05*82800\r\n", "2h", kVerbUsage, "2024-03-05*82800\r\n"},
      {"a bad amount", nullptr, "lots", kVerbUsage, nullptr},
  };
  for (const auto& [name, before, amount, code, after] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/grant.txt");
    if (before) WriteBytes("state/grant.txt", before);
    EXPECT_EQ(Run({"grant", amount}), code);
    EXPECT_EQ(Exists("state/grant.txt") ? ReadBytes("state/grant.txt") : "", after ? after : "");
  }
  Run({"grant", "30m"});
  EXPECT_EQ(out_, "extra time today: +30 min, 30 min in all, until midnight\n");
  Run({"grant", "1h"}, true);
  EXPECT_EQ(out_, "今天的额外时间：+1 小时，共 1 小时 30 分钟，只到今天午夜\n");
  EXPECT_EQ(Run({"grant", "lots"}), kVerbUsage);
  EXPECT_EQ(err_,
            "daylimit-guard grant: bad amount 'lots': give minutes (90), hours (1h) or both (1h30m)\n"
            "usage: daylimit-guard grant AMOUNT\n");
}

// Who may grant is the system's to say: whoever cannot write the guard's
// folder is refused, with an exit code of its own.
TEST_F(GuardVerbsTest, GrantIsRefusedWhereTheGuardsFolderCannotBeWritten) {
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder read-only here";
  EXPECT_EQ(Run({"grant", "30m"}), kVerbRefused);
  EXPECT_EQ(err_.rfind("daylimit-guard grant: only root or an administrator may grant extra time (state/grant.txt", 0),
            0u)
      << err_;
  EXPECT_FALSE(Exists("state/grant.txt"));
}

TEST_F(GuardVerbsTest, HistoryShowsEveryDayNewestFirstWithABar) {
  std::vector<HistoryDay> days;
  RememberDay(days, {ParseIsoDate("2024-03-02").value(), 9000, 7200, 1800});
  RememberDay(days, {ParseIsoDate("2024-03-04").value(), 7800, 7200, 0});
  RememberDay(days, {ParseIsoDate("2024-03-05").value(), 4320, 7200, 0});
  WriteBytes("state/history.txt", FormatHistory(days));

  EXPECT_EQ(Run({"history", "--days", "5"}), 0);
  EXPECT_EQ(out_,
            "date        used              limit\n"
            "2024-03-05  1 h 12 min        2 h                     ############.......\n"
            "2024-03-04  2 h 10 min        2 h                     ###################!!\n"
            "2024-03-03  0 min             -\n"
            "2024-03-02  2 h 30 min        2 h + 30 min            ########################\n"
            "2024-03-01  0 min             -\n");
  EXPECT_EQ(Run({"history", "--csv", "--days", "3"}), 0);
  EXPECT_EQ(out_,
            "date,total_seconds,limit_seconds,extra_seconds\n"
            "2024-03-05,4320,7200,0\n"
            "2024-03-04,7800,7200,0\n"
            "2024-03-03,0,,0\n");
  // Fourteen days unless told otherwise; a torn file is read from its copy.
  WriteBytes("state/history.txt.copy", FormatHistory(days));
  WriteBytes("state/history.txt", "2024-03-05 1");
  EXPECT_EQ(Run({"history"}), 0);
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 15);
  EXPECT_NE(out_.find("2024-03-04  2 h 10 min"), std::string::npos);

  for (const char* bad : {"0", "367", "a week"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run({"history", "--days", bad}), kVerbUsage);
  }
  EXPECT_EQ(Run({"history", "--weeks"}), kVerbUsage);
}

TEST(GuardVerbOptionsTest, AVerbTakesItsArgumentsAndTheGuardsFolders) {
  const char* arguments[] = {"daylimit-guard", "grant", "-15m", "--state-dir", "/tmp/s", "--conf", "c.dat"};
  GuardOptions defaults;
  defaults.public_folder = "/run/daylimit";
  const GuardOptions options = ParseGuardOptions(7, arguments, defaults);
  EXPECT_EQ(options.verb, "grant");
  EXPECT_EQ(options.verb_arguments, std::vector<std::string>{"-15m"});
  const GuardPaths paths = GuardPathsOf(options, {"status", "notice"});
  EXPECT_EQ(paths.conf, "c.dat");
  for (const std::string& path : {paths.record, paths.grant, paths.history, paths.status, paths.notice}) {
    EXPECT_EQ(path.rfind("/tmp/s/", 0), 0u) << path;
  }
  EXPECT_EQ(GuardPathsOf(ParseGuardOptions(2, arguments, defaults), {"status", "notice"}).status,
            "/run/daylimit/status");

  const char* unknown[] = {"daylimit-guard", "reset"};
  EXPECT_THROW(ParseGuardOptions(2, unknown, defaults), UsageError);
  for (const GuardVerb& verb : GuardVerbs()) EXPECT_NE(GuardUsage().find(std::string("  ") + verb.name), std::string::npos);
}

}  // namespace
}  // namespace daylimit
