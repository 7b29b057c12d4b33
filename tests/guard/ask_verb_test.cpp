// daylimit-guard ask over a stand-in for the asking channel: the line it
// sends (the amount and the words, never an account), what it prints of
// the guard's answer, and its exit codes.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "guard/cli/ask_channel.h"
#include "guard/cli/command_line.h"
#include "guard/cli/guard_verbs.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

class AskVerbTest : public testing::SandboxTest {
 protected:
  // Runs daylimit-guard with the arguments against the stand-in, which
  // answers with answer_ (or throws when it is empty).
  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    arguments.push_back("--state-dir");
    arguments.push_back("state");
    GuardOptions defaults;
    defaults.conf_path = "etc/conf.dat";
    const GuardOptions options = ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), defaults);
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, chinese, {}, {}, caller_, {},
                        nullptr, [this](const std::string& request) {
                          sent_.push_back(request);
                          if (answer_.empty()) throw std::runtime_error("the guard's channel x/ask.sock: refused");
                          return answer_;
                        }};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  NativeSystem system_;
  VerbCaller caller_{"anna", false};
  GuardTime now_{ParseIsoDate("2024-03-05").value(), 12 * 3600, 1709640000};
  std::string answer_ = R"({"done":true,"words":"asked for 15 min: waiting for the parent's answer"})";
  std::vector<std::string> sent_;
  std::string out_;
  std::string err_;
};

TEST_F(AskVerbTest, TheLineCarriesTheAmountAndTheWordsAndNoAccount) {
  struct Case {
    std::vector<const char*> arguments;
    const char* amount;
    const char* words;
  };
  const std::array<Case, 5> cases = {{
      {{"ask"}, "", ""},
      {{"ask", "30m"}, "30m", ""},
      {{"ask", "1h", "to", "finish", "the", "film"}, "1h", "to finish the film"},
      {{"ask", "please,", "the", "homework"}, "", "please, the homework"},
      {{"ask", "90", "我的作业"}, "90", "我的作业"},
  }};
  for (const auto& [arguments, amount, words] : cases) {
    SCOPED_TRACE(words);
    sent_.clear();
    EXPECT_EQ(Run(arguments), 0) << err_;
    EXPECT_EQ(out_, "asked for 15 min: waiting for the parent's answer\n");
    ASSERT_EQ(sent_.size(), 1u);
    ASSERT_EQ(sent_[0].back(), '\n');
    const nlohmann::json line = nlohmann::json::parse(sent_[0]);
    EXPECT_EQ(line, nlohmann::json({{"call", "ask"}, {"amount", amount}, {"words", words}, {"chinese", false}}));
  }
}

TEST_F(AskVerbTest, TheGuardsAnswerDecidesTheCodeAndWhereItsWordsGo) {
  struct Case {
    const char* name;
    const char* answer;  // empty: no guard answers
    int code;
    const char* out;
    const char* err;
  };
  static constexpr std::array<Case, 5> kCases = {{
      {"asked", R"({"done":true,"words":"已请求 15 分钟，等待家长回答"})", 0, "已请求 15 分钟，等待家长回答\n", ""},
      {"refused", R"({"done":false,"words":"你今天已经问过三次了"})", kVerbFailed, "", "你今天已经问过三次了\n"},
      {"an error answer", R"({"error":"the asking channel answers ask alone"})", kVerbFailed, "",
       "the asking channel answers ask alone\n"},
      {"not an answer", "<html>", kGuardNotRunning, "",
       "daylimit-guard ask：守护程序没有回答：the guard's answer is not one: <html>\n"},
      {"no guard", "", kGuardNotRunning, "",
       "daylimit-guard ask：守护程序没有回答：the guard's channel x/ask.sock: refused\n"},
  }};
  for (const auto& [name, answer, code, out, err] : kCases) {
    SCOPED_TRACE(name);
    answer_ = answer;
    EXPECT_EQ(Run({"ask"}, true), code);
    EXPECT_EQ(out_, out);
    EXPECT_EQ(err_, err);
  }
}

// Nothing reaches the guard that the verb can tell is wrong, and no option
// lets the caller name whose request it is.
TEST_F(AskVerbTest, ABadAmountOrAnAccountIsAUsageErrorAndNothingIsSent) {
  struct Case {
    std::vector<const char*> arguments;
    const char* why;
  };
  const std::array<Case, 4> cases = {{
      {{"ask", "-15m"}, "ask for more time, not less"},
      {{"ask", "0"}, "bad amount '0'"},
      {{"ask", "15x", "please"}, "15x"},
      {{"ask", "--account", "anna"}, "unknown account 'anna'"},
  }};
  for (const auto& [arguments, why] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(Run(arguments), kVerbUsage);
    EXPECT_NE(err_.find(why), std::string::npos) << err_;
    EXPECT_NE(err_.find("usage: daylimit-guard ask [AMOUNT] [WORDS]"), std::string::npos) << err_;
    EXPECT_TRUE(sent_.empty());
  }
}

}  // namespace
}  // namespace daylimit
