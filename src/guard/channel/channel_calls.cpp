#include "guard/channel/channel_calls.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "guard/cli/verb_accounts.h"
#include "guard/files/account_paths.h"
#include "guard/files/grant.h"
#include "guard/files/guard_texts.h"
#include "guard/files/rules_file.h"
#include "guard/files/sealed_file.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

using nlohmann::json;

// A request's text argument; a missing one is empty, one of another type
// is refused.
std::string TextOf(const json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end()) return "";
  if (!found->is_string()) throw UsageError(std::string(key) + " is not a text");
  return found->get<std::string>();
}

bool ChineseOf(const json& request) {
  const auto found = request.find("chinese");
  if (found == request.end()) return false;
  if (!found->is_boolean()) throw UsageError("chinese is not true or false");
  return found->get<bool>();
}

json Refusal(const std::string& words) { return {{"error", words}}; }

json Done(bool done, const std::string& words) { return AnswerJson({done, words}); }

// Today's extra time in the context's grant file; 0 for none or another day's.
std::int32_t TodaysGrant(VerbContext& context) {
  try {
    const std::optional<Grant> grant = ParseGrant(ReadSmallFile(context.system, context.paths.grant));
    if (grant && SameDay(grant->day, context.now.date)) return grant->seconds;
  } catch (const IoError& error) {
    if (!error.missing()) throw;
  }
  return 0;
}

std::string NotYetWords(bool chinese) {
  return chinese ? "（守护程序还没有显示这个改变）" : " (the guard has not shown it yet)";
}

// A verb's words without the newline it ends them with.
std::string Trimmed(std::string words) {
  while (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

// One request line to one answer line: any fault of the request or of the
// call is an error answer, never an exception out of the listener.
template <typename Call>
std::string AnswerOf(const std::string& request, const Call& call) {
  json answer;
  try {
    const json parsed = json::parse(request);
    if (!parsed.is_object()) {
      answer = Refusal("a request is one JSON object");
    } else {
      answer = call(parsed);
    }
  } catch (const json::exception& error) {
    answer = Refusal(std::string("not a request: ") + error.what());
  } catch (const UsageError& error) {
    answer = Refusal(error.what());
  } catch (const std::exception& error) {
    answer = Refusal(std::string("failed: ") + error.what());
  }
  return ChannelLine(answer);
}

}  // namespace

ChannelCalls::ChannelCalls(System& system, GuardPaths paths, VerbCaller caller, std::function<GuardTime()> now,
                           ChannelDevices& devices, RequestDesk& desk, int taken_milliseconds)
    : system_(system),
      paths_(std::move(paths)),
      caller_(std::move(caller)),
      now_(std::move(now)),
      devices_(devices),
      desk_(desk),
      taken_milliseconds_(taken_milliseconds) {}

std::string ChannelCalls::Answer(const std::string& request) {
  return AnswerOf(request, [&](const json& parsed) { return Call(parsed); });
}

std::string ChannelCalls::AnswerAsker(const std::string& request, const std::string& asker) {
  return AnswerOf(request, [&](const json& parsed) {
    const auto call = parsed.find("call");
    if (call == parsed.end() || !call->is_string() || call->get<std::string>() != kCallAsk) {
      return Refusal("this channel answers the ask call alone");
    }
    return AnswerJson(desk_.Ask(asker, TextOf(parsed, "amount"), TextOf(parsed, "words"), ChineseOf(parsed)));
  });
}

VerbContext ChannelCalls::Context(bool chinese) {
  return VerbContext{system_, paths_, now_(), chinese, {}, {}, caller_, {}};
}

VerbContext ChannelCalls::Context(const std::string& account, bool chinese) {
  VerbContext context = Context(chinese);
  if (!account.empty()) TurnToAccount(context, account);
  return context;
}

json ChannelCalls::Call(const json& request) {
  const auto call_found = request.find("call");
  if (call_found == request.end() || !call_found->is_string()) return Refusal("a request names its call");
  const std::string call = call_found->get<std::string>();
  const bool chinese = ChineseOf(request);
  if (call == kCallLimits) return Limits(chinese);
  if (call == kCallHistory) return History(TextOf(request, "account"));
  if (call == kCallRules) return Rules(chinese);
  if (call == kCallCheckRules) return CheckRules(TextOf(request, "text"), chinese);
  if (call == kCallInstallRules) return InstallRules(TextOf(request, "text"), chinese);
  if (call == kCallGrant) return Grant(TextOf(request, "account"), TextOf(request, "amount"), chinese);
  if (call == kCallEndToday) return EndToday(TextOf(request, "account"), chinese);
  if (call == kCallPair) return PairJson(devices_.Pair(TextOf(request, "code"), TextOf(request, "name")));
  if (call == kCallDevice) {
    const std::optional<PairedDevice> device = devices_.Device(TextOf(request, "token"));
    return {{"device", device ? DeviceJson(*device) : json(nullptr)}};
  }
  if (call == kCallDevices) {
    json devices = json::array();
    for (const PairedDevice& device : devices_.Devices()) devices.push_back(DeviceJson(device));
    return {{"devices", devices}};
  }
  if (call == kCallRevoke) return {{"revoked", devices_.Revoke(TextOf(request, "id"))}};
  if (call == kCallRequests) return Requests(request);
  if (call == kCallAnswerRequest) return AnswerRequest(request, chinese);
  return Refusal("unknown call " + call);
}

json ChannelCalls::Limits(bool chinese) {
  VerbContext context = Context(chinese);
  const auto view = [&](const std::string& account, const std::string& path) {
    const FoundStatus found = FindGuardStatus(context, path);
    if (!found.status) return LimitView{account, std::nullopt, found.absent};
    GuardStatus status = *found.status;
    if (status.account.empty()) status.account = account;
    return LimitView{account, status, StatusWords(status, chinese)};
  };
  json limits = json::array();
  limits.push_back(LimitJson(view("", context.paths.status)));
  if (const std::optional<std::vector<std::string>> accounts = LimitedAccounts(context)) {
    for (const std::string& account : *accounts) {
      LimitView limit = view(account, AccountPaths(context.paths, account).status);
      // A name that matches no account counts nobody's time: never running.
      if (const std::string unknown = UnknownAccount(context, account); !unknown.empty()) {
        limit.status.reset();
        limit.words = unknown;
      }
      limits.push_back(LimitJson(limit));
    }
  }
  return {{"limits", limits}};
}

json ChannelCalls::History(const std::string& account) {
  VerbContext context = Context(account, false);
  json days = json::array();
  for (const HistoryDay& day : HistoryDays(context, kHistoryDays)) days.push_back(HistoryDayJson(day));
  return {{"days", days}};
}

json ChannelCalls::Rules(bool chinese) {
  VerbContext context = Context(chinese);
  std::string text;
  try {
    text = ReadSmallFile(context.system, context.paths.rules);
  } catch (const IoError& error) {
    if (!error.missing()) throw;
  }
  RulesVerb(context, {});
  return {{"text", text}, {"table", context.out + context.err}};
}

json ChannelCalls::CheckRules(const std::string& text, bool chinese) {
  VerbContext context = Context(chinese);
  json problems = json::array();
  for (const RulesLine& line : CheckRulesText(context, context.paths.rules, text).problems) {
    problems.push_back(ProblemJson({line.number, line.text}));
  }
  return {{"problems", problems}};
}

json ChannelCalls::InstallRules(const std::string& text, bool chinese) {
  VerbContext context = Context(chinese);
  const std::string& path = context.paths.rules;
  const RulesCheck check = CheckRulesText(context, path, text);
  if (!check.problems.empty()) {
    std::string words;
    for (const RulesLine& line : check.problems) {
      words += (check.refused ? path + ": " + RulesLineText(line) : line.text) + "\n";
    }
    const std::string count = std::to_string(check.problems.size());
    words += chinese ? path + "：" + count + " 处有错，整个文件没有保存，原来的规则不变"
                     : path + ": " + count + (check.problems.size() == 1 ? " problem" : " problems") +
                           ", the whole text is refused and the rules stay as they were";
    return Done(false, words);
  }
  try {
    context.system.ReplaceFileContents(path, text);
  } catch (const IoError& error) {
    return Done(false, path + ": " + error.what());
  }
  const std::optional<RulesFile> wanted = ParseRulesFile(text).rules;
  const bool taken = WaitUntilTaken(context, [&](const GuardStatus& status) {
    if (!status.rules_problem.empty()) return false;
    try {
      return ParseRulesFile(ReadSmallFile(context.system, context.paths.rules_in_force)).rules == wanted;
    } catch (const IoError&) {
      return false;
    }
  });
  std::string words = chinese ? path + "：已保存" : path + ": saved";
  if (taken) words += chinese ? "，守护程序已按新规则执行" : ", the guard keeps these rules now";
  if (!taken) words += NotYetWords(chinese);
  return Done(true, words);
}

json ChannelCalls::Grant(const std::string& account, const std::string& amount, bool chinese) {
  std::optional<VerbContext> turned;
  try {
    turned.emplace(Context(account, chinese));
  } catch (const UsageError& error) {
    return Done(false, error.what());
  }
  VerbContext& context = *turned;
  // One amount as grant takes it, and nothing grant would take for an option.
  if (amount.empty() || amount.rfind("--", 0) == 0) {
    return Done(false, chinese ? "请给出时间，比如 30m" : "give an amount, such as 30m");
  }
  int code = 0;
  try {
    code = GrantVerb(context, {amount});
  } catch (const UsageError& error) {
    return Done(false, error.what());
  }
  if (code != 0) return Done(false, Trimmed(context.err));
  const std::int32_t granted = TodaysGrant(context);
  const bool taken = WaitUntilTaken(context, [&](const GuardStatus& status) { return status.extra == granted; });
  return Done(true, Trimmed(context.out) + (taken ? "" : NotYetWords(chinese)));
}

json ChannelCalls::EndToday(const std::string& account, bool chinese) {
  std::optional<VerbContext> turned;
  try {
    turned.emplace(Context(account, chinese));
  } catch (const UsageError& error) {
    return Done(false, error.what());
  }
  VerbContext& context = *turned;
  const std::string whose = WhoseWords(context.account, chinese);
  const FoundStatus found = FindGuardStatus(context);
  if (found.status && !found.status->left) {
    return Done(false, whose + (chinese ? "没有每日上限，没有可以结束的" : "no daily limit: there is nothing to end"));
  }
  // Today's extra time at grant's cap the other way: nothing is left, and
  // the end and its warning come as at the limit. Grant takes at most a
  // day at a time.
  for (int step = 0; step < 3; ++step) {
    const std::int64_t rest = -std::int64_t{kMostGrantSeconds} - TodaysGrant(context);
    const std::int64_t minutes = std::max<std::int64_t>(rest, -kMostGrantSeconds) / 60;
    if (minutes >= 0) break;
    context.out.clear();
    int code = 0;
    try {
      code = GrantVerb(context, {std::to_string(minutes) + "m"});
    } catch (const UsageError& error) {
      return Done(false, error.what());
    }
    if (code != 0) return Done(false, Trimmed(context.err));
  }
  const std::int32_t granted = TodaysGrant(context);
  const bool taken = WaitUntilTaken(context, [&](const GuardStatus& status) { return status.extra == granted; });
  std::string words = whose + (chinese ? "今天的时间已结束，结束的提醒和步骤与到达上限时一样"
                                       : "nothing is left today: the warning and the end come as at the limit");
  return Done(true, words + (taken ? "" : NotYetWords(chinese)));
}

json ChannelCalls::Requests(const json& request) {
  // The days asked for, 14 unless given: the page's history asks for all
  // that are kept.
  std::int64_t days = kRequestDays;
  if (const auto given = request.find("days"); given != request.end()) {
    if (!given->is_number_integer()) throw UsageError("days is not a number of days");
    days = std::clamp<std::int64_t>(given->get<std::int64_t>(), 1, kRequestKeptDays);
  }
  json requests = json::array();
  for (const TimeRequest& kept : desk_.Requests(days)) requests.push_back(RequestJson(kept));
  return {{"requests", requests}};
}

json ChannelCalls::AnswerRequest(const json& request, bool chinese) {
  const auto id = request.find("id");
  if (id == request.end() || !id->is_number_integer()) throw UsageError("id is not a request's number");
  const std::string answer = TextOf(request, "answer");
  if (answer != "yes" && answer != "no") throw UsageError("answer is yes or no");
  const std::int32_t number = id->get<std::int32_t>();
  const CallAnswer done = desk_.Answer(number, answer == "yes", TextOf(request, "amount"), chinese);
  if (!done.done || answer != "yes") return AnswerJson(done);
  // As for a grant: the answer says whether the guard shows the time yet.
  std::string limit;
  for (const TimeRequest& asked : desk_.Requests(kRequestKeptDays)) {
    if (asked.id == number) limit = asked.limit;
  }
  std::optional<VerbContext> turned;
  try {
    turned.emplace(Context(limit, chinese));
  } catch (const UsageError&) {
    return AnswerJson(done);
  }
  const std::int32_t granted = TodaysGrant(*turned);
  const bool taken = WaitUntilTaken(*turned, [&](const GuardStatus& status) { return status.extra == granted; });
  return Done(true, done.words + (taken ? "" : NotYetWords(chinese)));
}

bool ChannelCalls::WaitUntilTaken(VerbContext& context, const std::function<bool(const GuardStatus&)>& taken) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(taken_milliseconds_);
  for (;;) {
    context.now = now_();
    const FoundStatus found = FindGuardStatus(context);
    if (!found.status) return false;
    if (taken(*found.status)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace daylimit
