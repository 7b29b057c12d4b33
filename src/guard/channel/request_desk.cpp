#include "guard/channel/request_desk.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "guard/cli/grant_amount.h"
#include "guard/cli/verb_accounts.h"
#include "guard/files/guard_texts.h"
#include "guard/files/requests_file.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

std::string Trimmed(std::string words) {
  while (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

std::string RequestName(std::int32_t id, bool chinese) {
  return (chinese ? "请求 " : "request ") + std::to_string(id) + (chinese ? "：" : ": ");
}

// NOTE: on Windows a verb reading the file (status, history) holds it for a
// moment, and the replace is refused until it lets go: three seconds of
// tries outlast any such read.
void WriteRequests(System& system, const std::string& path, const std::vector<TimeRequest>& requests) {
  const std::string bytes = FormatRequests(requests);
  for (int attempt = 1;; ++attempt) {
    try {
      system.ReplaceFileContents(path, bytes);
      return;
    } catch (const IoError& error) {
      const bool held = error.code() == IoError::kAccessDenied || error.code() == IoError::kSharingViolation;
      if (!held || attempt == 30) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

RequestDesk::RequestDesk(System& system, GuardPaths paths, VerbCaller parent, std::function<GuardTime()> now)
    : system_(system), paths_(std::move(paths)), parent_(std::move(parent)), now_(std::move(now)) {}

CallAnswer RequestDesk::Ask(const std::string& asker, const std::string& amount, const std::string& words,
                            bool chinese) {
  if (asker.empty()) return {false, chinese ? "不知道是谁在问" : "who asks is not known"};
  std::int32_t seconds = kDefaultRequestSeconds;
  if (!amount.empty()) {
    try {
      seconds = ParseGrantAmount(amount);
    } catch (const UsageError& error) {
      return {false, error.what()};
    }
  }
  const HeldLock held(lock_);
  const GuardTime now = now_();
  std::vector<TimeRequest> requests = ReadRequestsFile(system_, paths_.requests);
  const bool closed = CloseBefore(requests, now.date);
  const std::size_t before = requests.size();
  DropOld(requests, now.date);
  // The asker's own limit when the rules in force limit him, as they spell
  // his name; else the computer's.
  VerbContext context{system_, paths_, now, chinese, {}, {}, parent_, {}};
  std::string limit;
  if (const std::optional<std::vector<std::string>> accounts = LimitedAccounts(context)) {
    for (const std::string& account : *accounts) {
      if (parent_.account_key(account) == parent_.account_key(asker)) limit = account;
    }
  }
  const AskOutcome outcome = AskForTime(requests, asker, limit, seconds, words, now.date, now.utc_seconds);
  if (outcome.refusal != AskRefusal::kNone) {
    if (closed || requests.size() != before) WriteRequests(system_, paths_.requests, requests);
    return {false, AskRefusalWords(outcome.refusal, chinese)};
  }
  WriteRequests(system_, paths_.requests, requests);
  const std::string asked = DurationWords(MinutesDown(seconds), chinese);
  return {true, chinese ? "已请求 " + asked + "，等待家长回答" : "asked for " + asked + ": waiting for the parent's answer"};
}

std::vector<TimeRequest> RequestDesk::Requests(std::int64_t days) {
  const HeldLock held(lock_);
  const GuardTime now = now_();
  std::vector<TimeRequest> requests = ReadRequestsFile(system_, paths_.requests);
  // What midnight closed shows closed, written or not yet.
  CloseBefore(requests, now.date);
  const std::int64_t today = DayNumber(now.date);
  std::vector<TimeRequest> shown;
  for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
    if (today - DayNumber(request->day) < days) shown.push_back(*request);
  }
  return shown;
}

CallAnswer RequestDesk::Answer(std::int32_t id, bool yes, const std::string& amount, bool chinese) {
  const HeldLock held(lock_);
  const GuardTime now = now_();
  std::vector<TimeRequest> requests = ReadRequestsFile(system_, paths_.requests);
  const bool closed = CloseBefore(requests, now.date);
  DropOld(requests, now.date);
  const auto found =
      std::find_if(requests.begin(), requests.end(), [&](const TimeRequest& request) { return request.id == id; });
  const std::string name = RequestName(id, chinese);
  const auto refuse = [&](const std::string& words) {
    if (closed) WriteRequests(system_, paths_.requests, requests);
    return CallAnswer{false, name + words};
  };
  if (found == requests.end()) return refuse(chinese ? "没有这个请求" : "there is no such request");
  if (found->state == RequestState::kClosed) {
    return refuse(chinese ? "没有人回答，已在午夜关闭" : "closed at midnight without an answer");
  }
  if (found->state != RequestState::kOpen) return refuse(chinese ? "已经回答过了" : "already answered");

  std::string words;
  if (yes) {
    // The amount asked, in whole minutes as grant takes it.
    const std::string given = !amount.empty() ? amount : std::to_string((found->seconds + 59) / 60) + "m";
    std::int32_t seconds = 0;
    try {
      seconds = ParseGrantAmount(given);
    } catch (const UsageError& error) {
      return refuse(error.what());
    }
    if (seconds <= 0) return refuse(chinese ? "同意就要给时间，比如 30m" : "a yes gives time, such as 30m");
    VerbContext context{system_, paths_, now, chinese, {}, {}, parent_, {}};
    int code = 0;
    try {
      if (!found->limit.empty()) TurnToAccount(context, found->limit);
      code = GrantVerb(context, {given});
    } catch (const UsageError& error) {
      return refuse(error.what());
    }
    if (code != 0) return refuse(Trimmed(context.err));
    found->state = RequestState::kYes;
    found->granted = seconds;
    words = Trimmed(context.out);
  } else {
    found->state = RequestState::kNo;
    words = chinese ? "已回答：这次不行" : "answered no";
  }
  found->answered_at = now.utc_seconds;
  const TimeRequest answered = *found;
  WriteRequests(system_, paths_.requests, requests);
  to_tell_.push_back(answered);
  return {true, name + words};
}

std::vector<TimeRequest> RequestDesk::TakeAnswersToTell() {
  const HeldLock held(lock_);
  const GuardTime now = now_();
  if (DayNumber(now.date) != closed_to_day_) {
    std::vector<TimeRequest> requests = ReadRequestsFile(system_, paths_.requests);
    if (CloseBefore(requests, now.date)) WriteRequests(system_, paths_.requests, requests);
    closed_to_day_ = DayNumber(now.date);
  }
  std::vector<TimeRequest> taken;
  taken.swap(to_tell_);
  return taken;
}

}  // namespace daylimit
