// The guard's channel as values: ChannelLink's calls answered by the
// guard's ChannelCalls in-process, over the guard's real files in a
// sandbox (conf.dat, rules, grants, statuses, history), the wire's JSON
// between them as it goes over the socket or the pipe.
#include "guard/channel/channel_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

#include "guard/files/grant.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // UTC seconds, on 2024-03-05 for the guard, at 12:00

constexpr const char* kRules =
    "limit all 2h\n"
    "[account anna]\n"
    "limit all 1h\n"
    "[account ben]\n"
    "limit all 30m\n";

// What the devices calls were asked, and fixed answers.
class RecordingDevices : public ChannelDevices {
 public:
  PairAnswer Pair(const std::string& code, const std::string& device_name) override {
    asked.push_back("pair " + code + " " + device_name);
    PairAnswer answer;
    answer.result = code == "RIGHT" ? PairResult::kPaired : PairResult::kWrongCode;
    if (answer.result == PairResult::kPaired) {
      answer.token = "token-1";
      answer.device = {"d1", device_name, kNow, "csrf-1"};
    }
    return answer;
  }
  std::optional<PairedDevice> Device(const std::string& token) override {
    asked.push_back("device " + token);
    if (token != "token-1") return std::nullopt;
    return PairedDevice{"d1", "Mum's phone", kNow, "csrf-1"};
  }
  std::vector<PairedDevice> Devices() override {
    asked.push_back("devices");
    return {{"d1", "Mum's phone", kNow, "csrf-1"}, {"d2", "<b>Dad</b>", kNow + 60, "csrf-2"}};
  }
  bool Revoke(const std::string& id) override {
    asked.push_back("revoke " + id);
    return id == "d1";
  }
  std::vector<std::string> asked;
};

AccountDirectory DirectoryOf(std::vector<std::string> names) {
  return {[names](const std::string& name) -> std::optional<std::string> {
            if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
            return "uid-of-" + name;
          },
          [names] { return names; }};
}

class ChannelCallsTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("etc");
    std::filesystem::create_directory("state");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", kRules);
    WriteBytes("state/rules-in-force.txt", kRules);
    caller_.accounts = DirectoryOf({"anna", "ben"});
  }

  // The link to a guard whose files are the sandbox's; its answers wait
  // for the status no longer than taken_milliseconds.
  ChannelLink Link(int taken_milliseconds = 0) {
    const auto now = [this] {
      ++nows_;
      if (at_now_) at_now_(nows_);
      return now_;
    };
    desk_ = std::make_unique<RequestDesk>(desk_system_, Paths(), caller_, now);
    calls_ = std::make_unique<ChannelCalls>(system_, Paths(), caller_, now, devices_, *desk_, taken_milliseconds);
    return ChannelLink([this](const std::string& request) {
      EXPECT_EQ(request.back(), '\n');
      const std::string answer = calls_->Answer(request.substr(0, request.size() - 1));
      EXPECT_EQ(answer.back(), '\n');
      return answer.substr(0, answer.size() - 1);
    });
  }

  static void Publish(const char* path, const char* account, std::int32_t total, std::optional<std::int32_t> limit,
                      std::int32_t extra) {
    GuardStatus status;
    status.date = ParseIsoDate("2024-03-05").value();
    status.total = total;
    status.limit = limit;
    status.extra = extra;
    if (limit) status.left = std::int64_t{*limit} + extra - total;
    status.updated = kNow;
    status.end = limit ? kEndLimit : "";
    status.account = account;
    WriteBytes(path, FormatGuardStatus(status));
  }

  static std::optional<Grant> GrantIn(const char* path) {
    if (!Exists(path)) return std::nullopt;
    return ParseGrant(ReadBytes(path));
  }

  static GuardPaths Paths() { return GuardPathsIn("etc/conf.dat", "state", "state", {"status", "notice"}); }

  static inline const GuardTime kNowTime{ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow, 0, {}};
  GuardTime now_ = kNowTime;
  NativeSystem system_;
  NativeSystem desk_system_;
  std::unique_ptr<RequestDesk> desk_;
  VerbCaller caller_;
  RecordingDevices devices_;
  std::unique_ptr<ChannelCalls> calls_;
  // Called with the count each time the calls ask the time, as they do at
  // every look at the status while they wait: a guard taking a change then.
  std::function<void(int)> at_now_;
  int nows_ = 0;
};

TEST_F(ChannelCallsTest, LimitsAreTheComputerThenEachLimitedAccountInStatussWords) {
  Publish("state/status", "", 4320, 7200, 1800);
  Publish("state/status-anna", "anna", 40 * 60, 3600, 0);
  ChannelLink link = Link();

  const std::vector<LimitView> limits = link.Limits(false);
  ASSERT_EQ(limits.size(), 3u);
  EXPECT_EQ(limits[0].account, "");
  ASSERT_TRUE(limits[0].status);
  EXPECT_EQ(limits[0].status->extra, 1800);
  EXPECT_EQ(limits[0].words, "today 1 h 12 min of 2 h + 30 min extra, 1 h 18 min left");
  EXPECT_EQ(limits[1].account, "anna");
  ASSERT_TRUE(limits[1].status);
  EXPECT_EQ(limits[1].status->left, 20 * 60);
  EXPECT_EQ(limits[1].words, "today 40 min of 1 h, 20 min left");
  // ben's guard has published nothing yet: said, not shown as running.
  EXPECT_EQ(limits[2].account, "ben");
  EXPECT_FALSE(limits[2].status);
  EXPECT_EQ(limits[2].words,
            "the guard has published no status (state/status-ben): it does not run, or has not started yet");

  EXPECT_EQ(link.Limits(true)[0].words, "今天已用 1 小时 12 分钟，上限 2 小时（另加 30 分钟），还剩 1 小时 18 分钟");
}

TEST_F(ChannelCallsTest, ANameTheComputerDoesNotHaveIsSaidNotShownRunning) {
  caller_.accounts = DirectoryOf({"anna"});
  Publish("state/status", "", 4320, 7200, 0);
  Publish("state/status-ben", "ben", 60, 1800, 0);
  const std::vector<LimitView> limits = Link().Limits(false);
  ASSERT_EQ(limits.size(), 3u);
  EXPECT_FALSE(limits[2].status);
  EXPECT_NE(limits[2].words.find("limits nobody"), std::string::npos) << limits[2].words;
}

// A grant is the grant verb's: its caps, its words, its file; the answer
// comes once the guard's status has the new extra time, or says it has not.
TEST_F(ChannelCallsTest, AGrantIsTheVerbsWithItsCaps) {
  struct Case {
    const char* name;
    const char* account;
    const char* amount;
    bool done;
    const char* words;
    const char* grant_file;  // nullptr: none written
    std::int32_t granted;
  };
  static constexpr Case kCases[] = {
      {"half an hour for the computer", "", "30m", true,
       "extra time today: +30 min, 30 min in all, until midnight (the guard has not shown it yet)", "state/grant.txt",
       1800},
      {"taken back", "", "-15m", true,
       "extra time today: -15 min, -15 min in all, until midnight (the guard has not shown it yet)",
       "state/grant.txt", -900},
      {"an account's own", "anna", "1h", true,
       "account anna: extra time today: +1 h, 1 h in all, until midnight (the guard has not shown it yet)",
       "state/grant-anna.txt", 3600},
      {"past grant's cap", "", "25h", false, "bad amount '25h': at most 24 hours", nullptr, 0},
      {"not an amount", "", "lots", false, "bad amount 'lots': give minutes (90), hours (1h) or both (1h30m)", nullptr,
       0},
      {"an option in place of an amount", "", "--until", false, "give an amount, such as 30m", nullptr, 0},
      {"nothing", "", "", false, "give an amount, such as 30m", nullptr, 0},
      {"an account the rules do not limit", "carl", "30m", false,
       "unknown account 'carl': the rules limit anna, ben", nullptr, 0},
  };
  for (const auto& [name, account, amount, done, words, grant_file, granted] : kCases) {
    SCOPED_TRACE(name);
    for (const char* file : {"state/grant.txt", "state/grant-anna.txt"}) std::filesystem::remove(file);
    Publish("state/status", "", 4320, 7200, 0);
    Publish("state/status-anna", "anna", 600, 3600, 0);
    const CallAnswer answer = Link().Grant(account, amount, false);
    EXPECT_EQ(answer.done, done);
    EXPECT_EQ(answer.words, words);
    for (const char* file : {"state/grant.txt", "state/grant-anna.txt"}) {
      const std::optional<Grant> grant = GrantIn(file);
      if (grant_file && std::string(file) == grant_file) {
        ASSERT_TRUE(grant);
        EXPECT_EQ(grant->seconds, granted);
      } else {
        EXPECT_FALSE(grant) << file;
      }
    }
  }
}

// Once the status shows the change, the answer says nothing more; with no
// guard running there is nothing to wait for.
TEST_F(ChannelCallsTest, AGrantWaitsOnlyForAGuardThatRuns) {
  struct Case {
    const char* name;
    std::int32_t published_extra;
    bool published;
    const char* words;
  };
  static constexpr Case kCases[] = {
      {"the status has it", 1800, true, "extra time today: +30 min, 30 min in all, until midnight"},
      {"the status has not", 0, true,
       "extra time today: +30 min, 30 min in all, until midnight (the guard has not shown it yet)"},
      {"no guard runs", 0, false,
       "extra time today: +30 min, 30 min in all, until midnight (the guard has not shown it yet)"},
  };
  for (const auto& [name, published_extra, published, words] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/grant.txt");
    std::filesystem::remove("state/status");
    if (published) Publish("state/status", "", 4320, 7200, published_extra);
    EXPECT_EQ(Link(300).Grant("", "30m", false).words, words);
  }
}

// The guard takes the grant a few looks later: the answer comes then, and
// says nothing more.
TEST_F(ChannelCallsTest, AGrantIsAnsweredOnceTheGuardsStatusShowsIt) {
  Publish("state/status", "", 4320, 7200, 0);
  int taken_at = 0;
  at_now_ = [&](int count) {
    if (taken_at == 0 && count >= 4 && Exists("state/grant.txt")) {
      Publish("state/status", "", 4320, 7200, 1800);
      taken_at = count;
    }
  };
  const CallAnswer answer = Link(kChannelTakenMilliseconds).Grant("", "30m", false);
  EXPECT_EQ(answer.words, "extra time today: +30 min, 30 min in all, until midnight");
  EXPECT_EQ(taken_at, 4);
  EXPECT_EQ(nows_, 4);  // the context's, then three looks: the third saw it
}

TEST_F(ChannelCallsTest, EndingTodayLeavesNothingAtGrantsCapOrSaysThereIsNothingToEnd) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> limit;
    std::int32_t granted_before;
    bool done;
    std::int32_t granted_after;
  };
  static constexpr Case kCases[] = {
      {"no grant yet", 7200, 0, true, -24 * 3600},
      {"after half an hour's grant", 7200, 1800, true, -24 * 3600},
      {"after a whole day's grant", 7200, 24 * 3600, true, -24 * 3600},
      {"already ended", 7200, -24 * 3600, true, -24 * 3600},
      {"no daily limit", std::nullopt, 0, false, 0},
  };
  for (const auto& [name, limit, granted_before, done, granted_after] : kCases) {
    SCOPED_TRACE(name);
    WriteBytes("state/grant.txt", FormatGrant({ParseIsoDate("2024-03-05").value(), granted_before, std::nullopt}));
    Publish("state/status", "", 4320, limit, granted_before);
    const CallAnswer answer = Link().EndToday("", false);
    EXPECT_EQ(answer.done, done) << answer.words;
    EXPECT_EQ(GrantIn("state/grant.txt")->seconds, granted_after);
    if (!done) {
      EXPECT_EQ(answer.words, "no daily limit: there is nothing to end");
    }
  }
}

TEST_F(ChannelCallsTest, ACheckGivesEachBadLineWithItsNumber) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"good rules", kRules, {}},
      {"two typos", "limit all 2h\nlimit someday 1h\nhours all 07:00-21:00\nlimt all 1h\n", {2, 4}},
      {"a name the computer has not", "limit all 2h\n\n[account anna]\nlimit all 1h\n[account bob]\nlimit all 1h\n",
       {5}},
  };
  for (const auto& [name, text, lines] : cases) {
    SCOPED_TRACE(name);
    std::vector<int> found;
    for (const RulesProblem& problem : Link().CheckRules(text, false)) {
      EXPECT_FALSE(problem.words.empty());
      found.push_back(problem.line);
    }
    EXPECT_EQ(found, lines);
  }
}

// A text rules --check would refuse changes nothing; a good one is the
// parent's rules file from then on.
TEST_F(ChannelCallsTest, RulesAreInstalledWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* text;
    bool done;
  };
  static constexpr Case kCases[] = {
      {"a typo", "limit all 2h\nlimit someday 1h\n", false},
      {"a name the computer has not", "limit all 2h\n[account bob]\nlimit all 1h\n", false},
      {"good rules", "limit all 3h\n[account anna]\nlimit all 2h\n", true},
  };
  for (const auto& [name, text, done] : kCases) {
    SCOPED_TRACE(name);
    WriteBytes("etc/rules.txt", kRules);
    const CallAnswer answer = Link().InstallRules(text, false);
    EXPECT_EQ(answer.done, done) << answer.words;
    EXPECT_EQ(ReadBytes("etc/rules.txt"), done ? text : kRules);
  }
  const CallAnswer refused = Link().InstallRules("limit all 2h\nlimit someday 1h\n", false);
  EXPECT_NE(refused.words.find("line 2: "), std::string::npos) << refused.words;
}

TEST_F(ChannelCallsTest, RulesAreTheParentsTextAndTheWeeksTable) {
  Publish("state/status", "", 4320, 7200, 0);
  const RulesView rules = Link().Rules(false);
  EXPECT_EQ(rules.text, kRules);
  EXPECT_NE(rules.table.find("Monday      2 h"), std::string::npos) << rules.table;
  EXPECT_NE(rules.table.find("accounts limited too: anna, ben"), std::string::npos) << rules.table;

  std::filesystem::remove("etc/rules.txt");
  EXPECT_EQ(Link().Rules(false).text, "");
}

TEST_F(ChannelCallsTest, HistoryIsAYearNewestFirstEachAccountItsOwn) {
  WriteBytes("state/history.txt", FormatHistory({{ParseIsoDate("2024-03-05").value(), 4320, 7200, 1800},
                                                 {ParseIsoDate("2024-03-03").value(), 7000, 7200, 0}}));
  WriteBytes("state/history-anna.txt", FormatHistory({{ParseIsoDate("2024-03-04").value(), 600, 3600, 0}}));
  ChannelLink link = Link();
  const std::vector<HistoryDay> days = link.History("");
  ASSERT_EQ(days.size(), static_cast<std::size_t>(kHistoryDays));
  EXPECT_EQ(IsoDateText(days[0].date), "2024-03-05");
  EXPECT_EQ(days[0].total, 4320);
  EXPECT_EQ(days[0].extra, 1800);
  EXPECT_EQ(days[1].total, 0);  // a day the computer did not run
  EXPECT_FALSE(days[1].limit);
  EXPECT_EQ(days[2].total, 7000);

  const std::vector<HistoryDay> anna = link.History("anna");
  EXPECT_EQ(anna[0].total, 0);
  EXPECT_EQ(anna[1].total, 600);
  EXPECT_THROW(link.History("carl"), LinkError);
}

TEST_F(ChannelCallsTest, TheDevicesCallsGoToTheGuardsDevices) {
  ChannelLink link = Link();
  const PairAnswer paired = link.Pair("RIGHT", "Mum's phone");
  EXPECT_EQ(paired.result, PairResult::kPaired);
  EXPECT_EQ(paired.token, "token-1");
  EXPECT_EQ(paired.device.csrf, "csrf-1");
  EXPECT_EQ(link.Pair("WRONG", "x").result, PairResult::kWrongCode);
  EXPECT_EQ(link.Device("token-1")->name, "Mum's phone");
  EXPECT_FALSE(link.Device("stolen"));
  const std::vector<PairedDevice> devices = link.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].name, "<b>Dad</b>");
  EXPECT_EQ(devices[1].paired_at, kNow + 60);
  EXPECT_TRUE(link.Revoke("d1"));
  EXPECT_FALSE(link.Revoke("d9"));
  EXPECT_EQ(devices_.asked, (std::vector<std::string>{"pair RIGHT Mum's phone", "pair WRONG x", "device token-1",
                                                      "device stolen", "devices", "revoke d1", "revoke d9"}));
}

// What is not a call gets an error answer, and nothing is done.
TEST_F(ChannelCallsTest, AnythingButACallIsRefusedAndDoesNothing) {
  static constexpr struct {
    const char* name;
    const char* request;
  } kCases[] = {
      {"not JSON", "grant 30m"},
      {"cut short", R"({"call":"grant","amount":"30m")"},
      {"not an object", R"(["grant","30m"])"},
      {"no call", R"({"amount":"30m"})"},
      {"a call not in the list", R"({"call":"shutdown"})"},
      {"a verb's name that is no call", R"({"call":"status"})"},
      {"an amount that is no text", R"({"call":"grant","amount":30})"},
      {"a language that is no flag", R"({"call":"grant","amount":"30m","chinese":"yes"})"},
      {"bytes that are no UTF-8", "{\"call\":\"grant\",\"amount\":\"30m\xff\"}"},
  };
  Link();
  for (const auto& [name, request] : kCases) {
    SCOPED_TRACE(name);
    const nlohmann::json answer = nlohmann::json::parse(calls_->Answer(request));
    EXPECT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_FALSE(Exists("state/grant.txt"));
    EXPECT_TRUE(devices_.asked.empty());
  }
}

TEST(ChannelProtocolTest, AStatusCrossesWhole) {
  GuardStatus status;
  status.date = ParseIsoDate("2024-03-05").value();
  status.total = 4320;
  status.limit = 7200;
  status.extra = -900;
  status.left = 1980;
  status.ending = true;
  status.running = true;
  status.updated = kNow;
  status.week = 20000;
  status.end = kEndHours;
  status.ends_at = "21:00";
  status.rules_problem = "line 2: unknown day";
  status.account = "anna \"<script>\"";
  status.again = "07:00";
  status.boot = "b00t";
  status.uptime = 123456;
  status.midnight = kNow + 43200;
  const GuardStatus back = StatusFromJson(nlohmann::json::parse(ChannelLine(StatusJson(status))));
  EXPECT_EQ(FormatGuardStatus(back), FormatGuardStatus(status));
  EXPECT_EQ(back.account, status.account);
  EXPECT_EQ(back.boot, status.boot);
  EXPECT_EQ(back.uptime, status.uptime);
}

TEST(ChannelLinkTest, WhatIsNotAnAnswerIsALinkError) {
  static constexpr struct {
    const char* name;
    const char* answer;
  } kCases[] = {
      {"the guard's refusal", R"({"error":"unknown call"})"},
      {"not JSON", "<html>"},
      {"not an object", "[]"},
      {"a value missing", R"({"limits":[{"account":""}]})"},
      {"a value of the wrong kind", R"({"limits":[{"account":"","status":null,"words":7}]})"},
      {"a date that is none", R"({"limits":[{"account":"","status":{"date":"soon"},"words":""}]})"},
  };
  for (const auto& [name, answer] : kCases) {
    SCOPED_TRACE(name);
    ChannelLink link([answer = std::string(answer)](const std::string&) { return answer; });
    EXPECT_THROW(link.Limits(false), LinkError);
  }
}

// The asking channel's one call, for the account the system names: the
// request's own "account" or "asker" is never read, and no parent's call
// is answered there.
TEST_F(ChannelCallsTest, TheAskingChannelTakesTheAskCallAloneForThePeersAccount) {
  Link();
  static constexpr struct {
    const char* request;
    const char* answer;
  } kCases[] = {
      {R"({"call":"limits"})", R"({"error":"this channel answers the ask call alone"})"},
      {R"({"call":"grant","account":"anna","amount":"2h"})", R"({"error":"this channel answers the ask call alone"})"},
      {R"({"call":"answer_request","id":1,"answer":"yes"})", R"({"error":"this channel answers the ask call alone"})"},
      {R"({"amount":"15m"})", R"({"error":"this channel answers the ask call alone"})"},
      {R"(["ask"])", R"({"error":"a request is one JSON object"})"},
      {R"({"call":"ask","amount":15})", R"({"error":"amount is not a text"})"},
      {R"({"call":"ask","amount":"30m","words":"please","account":"ben","asker":"ben"})",
       R"({"done":true,"words":"asked for 30 min: waiting for the parent's answer"})"},
      {R"({"call":"ask","chinese":true})", R"({"done":false,"words":"你的上一个请求还在等家长回答"})"},
  };
  for (const auto& [request, answer] : kCases) {
    SCOPED_TRACE(request);
    EXPECT_EQ(calls_->AnswerAsker(request, "anna"), std::string(answer) + "\n");
  }
  const std::vector<TimeRequest> requests = desk_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].asker, "anna");
  EXPECT_EQ(requests[0].limit, "anna");
  EXPECT_EQ(requests[0].words, "please");
  // The web channel has no asker to take one for.
  EXPECT_EQ(calls_->Answer(R"({"call":"ask"})"), "{\"error\":\"unknown call ask\"}\n");
}

// The parent's side on the web channel: the list as the wire carries it,
// and an answer whose yes is a grant the guard is waited for, as grant's.
TEST_F(ChannelCallsTest, TheParentSeesTheRequestsAndAnswersThem) {
  Publish("state/status", "", 4320, 7200, 0);
  Publish("state/status-anna", "anna", 600, 3600, 0);
  at_now_ = [&](int) {
    if (Exists("state/grant-anna.txt")) Publish("state/status-anna", "anna", 600, 3600, 1800);
  };
  Link(kChannelTakenMilliseconds);
  ASSERT_EQ(calls_->AnswerAsker(R"({"call":"ask","amount":"30m","words":"<script>x</script>"})", "anna"),
            "{\"done\":true,\"words\":\"asked for 30 min: waiting for the parent's answer\"}\n");
  ASSERT_EQ(calls_->AnswerAsker(R"({"call":"ask"})", "ben"),
            "{\"done\":true,\"words\":\"asked for 15 min: waiting for the parent's answer\"}\n");

  const nlohmann::json listed = nlohmann::json::parse(calls_->Answer(R"({"call":"requests"})"));
  ASSERT_EQ(listed.at("requests").size(), 2u);
  const TimeRequest newest = RequestFromJson(listed.at("requests")[0]);
  const TimeRequest oldest = RequestFromJson(listed.at("requests")[1]);
  EXPECT_EQ(newest.id, 2);
  EXPECT_EQ(newest.asker, "ben");
  EXPECT_EQ(newest.limit, "ben");
  EXPECT_EQ(oldest.words, "<script>x</script>");
  EXPECT_EQ(oldest.seconds, 1800);
  EXPECT_EQ(oldest.state, RequestState::kOpen);

  static constexpr struct {
    const char* request;
    const char* answer;
  } kCases[] = {
      {R"({"call":"answer_request","id":"1","answer":"yes"})", R"({"error":"id is not a request's number"})"},
      {R"({"call":"answer_request","id":1,"answer":"maybe"})", R"({"error":"answer is yes or no"})"},
      {R"({"call":"answer_request","id":1,"answer":"yes","amount":""})",
       R"({"done":true,"words":"request 1: account anna: extra time today: +30 min, 30 min in all, until midnight"})"},
      {R"({"call":"answer_request","id":1,"answer":"no"})", R"({"done":false,"words":"request 1: already answered"})"},
      {R"({"call":"answer_request","id":2,"answer":"no","chinese":true})",
       R"({"done":true,"words":"请求 2：已回答：这次不行"})"},
  };
  for (const auto& [request, answer] : kCases) {
    SCOPED_TRACE(request);
    EXPECT_EQ(calls_->Answer(request), std::string(answer) + "\n");
  }
  EXPECT_EQ(GrantIn("state/grant-anna.txt")->seconds, 1800);
  EXPECT_FALSE(GrantIn("state/grant.txt"));
  const std::vector<TimeRequest> told = desk_->TakeAnswersToTell();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].state, RequestState::kYes);
  EXPECT_EQ(told[1].state, RequestState::kNo);
}

}  // namespace
}  // namespace daylimit

namespace daylimit {
namespace {

// The page's link asks for the days it shows: 14 on the cards, every one
// kept on a history; a number of days out of range is taken as the nearest.
TEST_F(ChannelCallsTest, TheRequestsCallGivesTheDaysTheLinkAsksFor) {
  std::vector<TimeRequest> kept;
  for (const auto& [id, date] : {std::pair{1, "2023-04-01"}, {2, "2024-02-14"}, {3, "2024-03-05"}}) {
    TimeRequest request;
    request.id = id;
    request.day = ParseIsoDate(date).value();
    request.asker = "anna";
    request.limit = "anna";
    request.seconds = 900;
    request.asked_at = kNow - (DayNumber(kNowTime.date) - DayNumber(request.day)) * 86400;
    request.state = RequestState::kNo;
    kept.push_back(request);
  }
  WriteBytes("state/requests.txt", FormatRequests(kept));
  ChannelLink link = Link();
  static constexpr std::array<std::pair<std::int64_t, std::size_t>, 6> kCases{{
      {1, 1}, {14, 1}, {21, 2}, {kRequestKeptDays, 3}, {0, 1}, {100000, 3},
  }};
  for (const auto& [days, count] : kCases) {
    SCOPED_TRACE(days);
    const std::vector<TimeRequest> requests = link.Requests(days);
    ASSERT_EQ(requests.size(), count);
    EXPECT_EQ(requests.front().id, 3);  // newest first
  }
  EXPECT_EQ(nlohmann::json::parse(calls_->Answer(R"({"call":"requests"})")).at("requests").size(), 1u);
  EXPECT_EQ(calls_->Answer(R"({"call":"requests","days":"all"})"), "{\"error\":\"days is not a number of days\"}\n");
}

}  // namespace
}  // namespace daylimit
