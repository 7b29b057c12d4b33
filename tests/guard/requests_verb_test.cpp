// daylimit-guard requests: today's list from requests.txt in a sandbox, and
// an answer sent over the web channel to the guard's own calls and desk, as
// the program sends it over the socket or the pipe.
#include <gtest/gtest.h>

#include <filesystem>

#include "guard/channel/channel_calls.h"
#include "guard/channel/request_desk.h"
#include "guard/cli/command_line.h"
#include "guard/cli/guard_verbs.h"
#include "guard/files/grant.h"
#include "guard/files/requests_file.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"
#include "web/page/guard_link.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // 2024-03-05 12:00, UTC and the guard's zone alike

class NoDevices : public ChannelDevices {
 public:
  PairAnswer Pair(const std::string&, const std::string&) override { return {}; }
  std::optional<PairedDevice> Device(const std::string&) override { return std::nullopt; }
  std::vector<PairedDevice> Devices() override { return {}; }
  bool Revoke(const std::string&) override { return false; }
};

class RequestsVerbTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("etc");
    std::filesystem::create_directory("state");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", "[account anna]\nlimit all 1h\n");
    WriteBytes("state/rules-in-force.txt", "[account anna]\nlimit all 1h\n");
    desk_ = std::make_unique<RequestDesk>(desk_system_, Paths(), caller_, [this] { return now_; });
    calls_ = std::make_unique<ChannelCalls>(system_, Paths(), caller_, [this] { return now_; }, devices_, *desk_, 0);
    // The guard's calls at the other end of the channel, as its listener
    // hands them each line.
    channel_ = [this](const std::string& request) {
      EXPECT_EQ(request.back(), '\n');
      const std::string answer = calls_->Answer(request.substr(0, request.size() - 1));
      return answer.substr(0, answer.size() - 1);
    };
  }
  static GuardPaths Paths() { return GuardPathsIn("etc/conf.dat", "state", "state", {"status", "notice"}); }

  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    arguments.push_back("--state-dir");
    arguments.push_back("state");
    GuardOptions defaults;
    defaults.conf_path = "etc/conf.dat";
    const GuardOptions options = ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), defaults);
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, chinese, {}, {}, caller_, {}};
    context.channel = channel_;
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  static TimeRequest Asked(std::int32_t id, const char* day, const char* asker, const char* limit,
                           std::int32_t seconds, const char* words, std::int64_t at, RequestState state,
                           std::int32_t granted = 0) {
    return {id, ParseIsoDate(day).value(), asker, limit, seconds, words, at, state, granted, state == RequestState::kOpen ? 0 : at + 60};
  }

  NativeSystem system_;
  NativeSystem desk_system_;
  VerbCaller caller_;
  GuardTime now_{ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow, 0, {}};
  NoDevices devices_;
  std::unique_ptr<RequestDesk> desk_;
  std::unique_ptr<ChannelCalls> calls_;
  std::function<std::string(const std::string&)> channel_;
  std::string out_;
  std::string err_;
};

TEST_F(RequestsVerbTest, TheListIsTodaysNewestFirstWithWhatToTypeForAnOpenOne) {
  EXPECT_EQ(Run({"requests"}), 0);
  EXPECT_EQ(out_, "no requests today\n");

  WriteBytes("state/requests.txt",
             FormatRequests({Asked(1, "2024-03-04", "anna", "anna", 900, "", kNow - 86400, RequestState::kOpen),
                             Asked(2, "2024-03-05", "ben", "", 900, "", kNow - 3 * 3600, RequestState::kNo),
                             Asked(3, "2024-03-05", "anna", "anna", 1800, "", kNow - 3600, RequestState::kYes, 2700),
                             Asked(4, "2024-03-05", "anna", "anna", 1800, "<b>homework</b>", kNow - 300,
                                   RequestState::kOpen)}));
  EXPECT_EQ(Run({"requests"}), 0);
  EXPECT_EQ(out_,
            "request 4: anna asks for 30 min (11:55): \"<b>homework</b>\" — daylimit-guard requests answer 4 yes|no\n"
            "request 3: anna asks for 30 min (11:00) — yes: 45 min more\n"
            "request 2: ben asks for 15 min (09:00) — no\n");
  EXPECT_EQ(Run({"requests"}, true), 0);
  EXPECT_EQ(out_.substr(0, out_.find('\n')),
            "请求 4：anna 要 30 分钟（11:55）：“<b>homework</b>”  —  daylimit-guard requests answer 4 yes|no");
  // An account's own: those that count for his limit.
  EXPECT_EQ(Run({"requests", "--account", "anna"}), 0);
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 2);
  EXPECT_EQ(out_.find("ben"), std::string::npos);
}

// The answer is the guard's: its desk writes the file, a yes is its grant.
TEST_F(RequestsVerbTest, AnAnswerGoesToTheGuardsDeskOverTheChannel) {
  ASSERT_TRUE(desk_->Ask("anna", "20m", "", false).done);
  EXPECT_EQ(Run({"requests", "answer", "1", "yes"}), 0);
  EXPECT_EQ(out_,
            "request 1: account anna: extra time today: +20 min, 20 min in all, until midnight"
            " (the guard has not shown it yet)\n");
  EXPECT_EQ(ParseGrant(ReadBytes("state/grant-anna.txt"))->seconds, 1200);
  EXPECT_EQ(ReadRequestsFile(system_, "state/requests.txt")[0].state, RequestState::kYes);

  EXPECT_EQ(Run({"requests", "answer", "1", "no"}), kVerbFailed);
  EXPECT_EQ(err_, "request 1: already answered\n");
  EXPECT_EQ(Run({"requests", "answer", "7", "no"}), kVerbFailed);
  EXPECT_EQ(err_, "request 7: there is no such request\n");

  ASSERT_TRUE(desk_->Ask("ben", "", "", false).done);
  EXPECT_EQ(Run({"requests", "answer", "2", "yes", "1h"}), 0);
  EXPECT_EQ(ParseGrant(ReadBytes("state/grant.txt"))->seconds, 3600);
}

TEST_F(RequestsVerbTest, WhatIsNotAnAnswerIsRefusedBeforeTheGuardIsAsked) {
  int asked = 0;
  channel_ = [&](const std::string&) {
    ++asked;
    return std::string("{\"done\":true,\"words\":\"\"}");
  };
  static const std::vector<std::vector<const char*>> kCases = {
      {"requests", "answer"},
      {"requests", "answer", "1"},
      {"requests", "answer", "one", "yes"},
      {"requests", "answer", "-1", "yes"},
      {"requests", "answer", "1", "maybe"},
      {"requests", "answer", "1", "no", "30m"},
      {"requests", "answer", "1", "yes", "-30m"},
      {"requests", "answer", "1", "yes", "30m", "more"},
      {"requests", "list"},
      {"requests", "answer", "1", "yes", "--account", "anna"},
  };
  for (const std::vector<const char*>& arguments : kCases) {
    std::string name;
    for (const char* argument : arguments) name += std::string(argument) + " ";
    SCOPED_TRACE(name);
    EXPECT_EQ(Run(arguments), kVerbUsage);
    EXPECT_NE(err_.find("usage: daylimit-guard requests"), std::string::npos) << err_;
  }
  EXPECT_EQ(asked, 0);
}

TEST_F(RequestsVerbTest, WithNoGuardToAnswerItSaysSoAndAChildIsRefused) {
  channel_ = [](const std::string&) -> std::string { throw LinkError("state/web.sock: No such file or directory"); };
  EXPECT_EQ(Run({"requests", "answer", "1", "yes"}), kGuardNotRunning);
  EXPECT_EQ(err_, "daylimit-guard requests: the guard is not running (state/web.sock: No such file or directory)\n");
  channel_ = nullptr;
  EXPECT_EQ(Run({"requests", "answer", "1", "yes"}), kGuardNotRunning);

  caller_.parent = false;
  EXPECT_EQ(Run({"requests", "answer", "1", "yes"}), kVerbRefused);
  EXPECT_EQ(err_, "daylimit-guard requests: only root or an administrator may answer a request\n");
}

}  // namespace
}  // namespace daylimit
