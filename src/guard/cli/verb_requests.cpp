// daylimit-guard requests [answer ID yes|no [AMOUNT]]: the parent's side of
// the children's requests for more time. The list is today's, read from
// requests.txt in the guard's own folder, which only root or an
// administrator may read, so it works with no guard running. An answer
// goes to the guard over its web channel as the page's do, so that only
// the guard's desk ever writes the file and a yes is its grant, with
// grant's caps.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "guard/cli/grant_amount.h"
#include "guard/cli/guard_verbs.h"
#include "guard/files/guard_texts.h"
#include "guard/files/requests_file.h"
#include "guard/requests/request_lines.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

// An open one as status says it, with what to type to answer it; an
// answered one with its answer.
std::string RequestLine(const TimeRequest& request, const GuardTime& now, bool chinese) {
  const std::int64_t midnight = now.utc_seconds - now.seconds_into_day;
  if (request.state == RequestState::kOpen) return OpenRequestWords(request, chinese, midnight) + "\n";
  const std::string id = std::to_string(request.id);
  const std::string asked = DurationWords(MinutesUp(request.seconds), chinese);
  const std::string at = RequestClock(request.asked_at, midnight);
  std::string line = chinese ? "请求 " + id + "：" + request.asker + " 要 " + asked + "（" + at + "）"
                             : "request " + id + ": " + request.asker + " asks for " + asked + " (" + at + ")";
  if (!request.words.empty()) {
    const std::string words = CleanRequestWords(request.words);
    line += chinese ? "：“" + words + "”" : ": \"" + words + "\"";
  }
  line += chinese ? "  —  " : " — ";
  if (request.state == RequestState::kYes) {
    const std::string given = DurationWords(MinutesDown(request.granted), chinese);
    line += chinese ? "已同意：多 " + given : "yes: " + given + " more";
  } else if (request.state == RequestState::kNo) {
    line += chinese ? "不行" : "no";
  } else {
    line += chinese ? "没有回答，午夜关闭" : "closed at midnight, unanswered";
  }
  return line + "\n";
}

int ListRequests(VerbContext& context) {
  const bool chinese = context.chinese;
  std::vector<TimeRequest> requests;
  try {
    requests = ReadRequestsFile(context.system, context.paths.requests);
  } catch (const IoError& error) {
    if (error.code() == IoError::kAccessDenied) {
      context.err += chinese ? "daylimit-guard requests: 只有管理员（root）才能看请求（" + context.paths.requests + "：" +
                                   error.what() + "）\n"
                             : "daylimit-guard requests: only root or an administrator may see the requests (" +
                                   context.paths.requests + ": " + error.what() + ")\n";
      return kVerbRefused;
    }
    context.err += "daylimit-guard requests: " + context.paths.requests + ": " + error.what() + "\n";
    return kVerbFailed;
  }
  // What midnight closed shows closed, whether the guard has written it or not.
  CloseBefore(requests, context.now.date);
  std::string lines;
  for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
    const bool today = SameDay(request->day, context.now.date);
    if (!today && request->state != RequestState::kOpen) continue;
    if (!context.account.empty() &&
        context.caller.account_key(request->limit) != context.caller.account_key(context.account)) {
      continue;
    }
    lines += RequestLine(*request, context.now, chinese);
  }
  if (lines.empty()) lines = WhoseWords(context.account, chinese) + (chinese ? "今天没有请求\n" : "no requests today\n");
  context.out += lines;
  return 0;
}

int AnswerRequest(VerbContext& context, const std::vector<std::string>& arguments) {
  const bool chinese = context.chinese;
  if (!context.account.empty()) throw UsageError("answer takes no --account: a request names its own limit");
  if (arguments.size() < 3 || arguments.size() > 4) throw UsageError("give answer ID yes|no [AMOUNT]");
  const std::string& id_text = arguments[1];
  const bool digits = !id_text.empty() && id_text.size() <= 9 &&
                      std::all_of(id_text.begin(), id_text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) throw UsageError("bad request number '" + id_text + "': give the number `requests` shows");
  const std::string& answer = arguments[2];
  if (answer != "yes" && answer != "no") throw UsageError("answer yes or no, not " + answer);
  const std::string amount = arguments.size() == 4 ? arguments[3] : "";
  if (!amount.empty()) {
    if (answer == "no") throw UsageError("a no gives no time: give no amount");
    if (ParseGrantAmount(amount) <= 0) throw UsageError("bad amount '" + amount + "': a yes gives time, such as 30m");
  }
  if (!context.caller.parent) {
    context.err += chinese ? "daylimit-guard requests: 只有管理员（root）才能回答请求\n"
                           : "daylimit-guard requests: only root or an administrator may answer a request\n";
    return kVerbRefused;
  }
  const auto unanswered = [&](const std::string& why) {
    context.err += (chinese ? "daylimit-guard requests: 守护程序没有运行（" : "daylimit-guard requests: the guard is not running (") +
                   why + (chinese ? "）\n" : ")\n");
    return kGuardNotRunning;
  };
  if (!context.channel) return unanswered(chinese ? "这个程序没有守护程序的通道" : "this program has no channel to it");
  const nlohmann::json request = {{"call", "answer_request"},
                                  {"id", std::stoi(id_text)},
                                  {"answer", answer},
                                  {"amount", amount},
                                  {"chinese", chinese}};
  std::string line;
  try {
    line = context.channel(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  } catch (const std::exception& error) {
    return unanswered(error.what());
  }
  try {
    const nlohmann::json said = nlohmann::json::parse(line);
    if (said.contains("error")) {
      context.err += "daylimit-guard requests: " + said.at("error").get<std::string>() + "\n";
      return kVerbFailed;
    }
    const bool done = said.at("done").get<bool>();
    (done ? context.out : context.err) += said.at("words").get<std::string>() + "\n";
    return done ? 0 : kVerbFailed;
  } catch (const nlohmann::json::exception&) {
    context.err += "daylimit-guard requests: the guard's answer is not one: " + line.substr(0, 200) + "\n";
    return kVerbFailed;
  }
}

}  // namespace

int RequestsVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return ListRequests(context);
  if (arguments[0] == "answer") return AnswerRequest(context, arguments);
  throw UsageError("unknown argument " + arguments[0] + ": give nothing, or answer ID yes|no [AMOUNT]");
}

}  // namespace daylimit
