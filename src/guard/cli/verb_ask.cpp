// daylimit-guard ask [AMOUNT] [WORDS]: a child asks the parent for more
// time today, any user may. AMOUNT as grant takes it (15m unless given), the
// rest of the line his words. The verb writes nothing itself: the guard
// takes the request on its asking channel, as the account the system says
// the caller is, so that no option or word of his names another.
#include <cctype>
#include <nlohmann/json.hpp>

#include "guard/cli/ask_channel.h"
#include "guard/cli/grant_amount.h"
#include "guard/cli/guard_verbs.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

// An argument meant as an amount: what grant's amounts start with.
bool LooksLikeAmount(const std::string& argument) {
  return !argument.empty() && (std::isdigit(static_cast<unsigned char>(argument[0])) || argument[0] == '-' ||
                               argument[0] == '+');
}

}  // namespace

CallAnswer AskTheGuard(const AskExchange& exchange, const std::string& amount, const std::string& words,
                       bool chinese) {
  const nlohmann::json request = {{"call", kCallAsk}, {"amount", amount}, {"words", words}, {"chinese", chinese}};
  std::string line;
  try {
    line = exchange(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  } catch (const std::exception& error) {
    throw AskUnanswered(error.what());
  }
  try {
    const nlohmann::json answer = nlohmann::json::parse(line);
    if (answer.contains("error")) return {false, answer.at("error").get<std::string>()};
    return {answer.at("done").get<bool>(), answer.at("words").get<std::string>()};
  } catch (const nlohmann::json::exception&) {
    throw AskUnanswered("the guard's answer is not one: " + line.substr(0, 200));
  }
}

int AskVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  if (!context.account.empty()) {
    throw UsageError(context.chinese ? "ask 不接受 --account：请求总是以你登录的账户提出"
                                     : "ask takes no --account: a request is always the logged-in account's own");
  }
  std::string amount;
  std::size_t first_word = 0;
  if (!arguments.empty() && LooksLikeAmount(arguments[0])) {
    if (ParseGrantAmount(arguments[0]) <= 0) {
      throw UsageError(context.chinese ? "只能请求更多时间" : "ask for more time, not less");
    }
    amount = arguments[0];
    first_word = 1;
  }
  std::string words;
  for (std::size_t i = first_word; i < arguments.size(); ++i) words += (words.empty() ? "" : " ") + arguments[i];

  const std::string unanswered = context.chinese ? "daylimit-guard ask：守护程序没有回答：" : "daylimit-guard ask: the guard does not answer: ";
  if (!context.ask) {
    context.err += unanswered + (context.chinese ? "这个程序没有请求的通道\n" : "this program has no asking channel\n");
    return kGuardNotRunning;
  }
  try {
    const CallAnswer answer = AskTheGuard(context.ask, amount, words, context.chinese);
    (answer.done ? context.out : context.err) += answer.words + "\n";
    return answer.done ? 0 : kVerbFailed;
  } catch (const AskUnanswered& error) {
    context.err += unanswered + error.what() + "\n";
    return kGuardNotRunning;
  }
}

}  // namespace daylimit
