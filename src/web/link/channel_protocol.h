// The guard's channel for daylimit-web: one JSON object a line each way,
// one request a connection. A request names its call ("call") and carries
// its arguments; an answer is the call's values, or {"error": "..."} when
// the request was not one the guard takes, with nothing done. The values
// are GuardLink's, written and read here for both ends, so that the guard
// and the page cannot come to spell a field two ways.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guard/requests/time_request.h"
#include "web/page/guard_link.h"

namespace daylimit {

// A request longer than this is refused unread: a rules text is at most
// the page's body limit, well below it.
inline constexpr std::size_t kMostChannelRequestBytes = 256 * 1024;
// A peer that has not sent its whole line by then is closed.
inline constexpr int kChannelReadSeconds = 5;
// After a change the guard answers once its status shows it, or after this.
inline constexpr int kChannelTakenMilliseconds = 2000;

// Where the Linux guard listens: in its run folder (/run/daylimit), open
// to root and the daylimit-web account alone.
inline constexpr const char* kChannelSocketName = "web.sock";
inline constexpr const char* kWebAccountName = "daylimit-web";
// The Windows guard's pipe.
inline constexpr const char* kChannelPipeName = "\\\\.\\pipe\\daylimit-guard-web";

// The calls, as GuardLink has them; nothing else is answered.
inline constexpr const char* kCallLimits = "limits";
inline constexpr const char* kCallHistory = "history";
inline constexpr const char* kCallRules = "rules";
inline constexpr const char* kCallCheckRules = "check_rules";
inline constexpr const char* kCallInstallRules = "install_rules";
inline constexpr const char* kCallGrant = "grant";
inline constexpr const char* kCallEndToday = "end_today";
inline constexpr const char* kCallPair = "pair";
inline constexpr const char* kCallDevice = "device";
inline constexpr const char* kCallDevices = "devices";
inline constexpr const char* kCallRevoke = "revoke";
// The parent's side of the children's requests, on this channel too.
inline constexpr const char* kCallRequests = "requests";
inline constexpr const char* kCallAnswerRequest = "answer_request";
// The days of requests the requests call gives unless it names "days"
// (1 .. kRequestKeptDays).
inline constexpr std::int64_t kRequestDays = 14;

// The asking channel, open to every user, answers this call alone; who
// asks is the peer the system names (SO_PEERCRED's uid, the pipe client's
// token), never a value of the request.
inline constexpr const char* kCallAsk = "ask";
inline constexpr const char* kAskSocketName = "ask.sock";
inline constexpr const char* kAskPipeName = "\\\\.\\pipe\\daylimit-guard-ask";

// The values both ends exchange. The readers throw (nlohmann::json's
// exceptions, std::invalid_argument for a date or a result that is none)
// for a value of the wrong shape.
nlohmann::json StatusJson(const GuardStatus& status);
GuardStatus StatusFromJson(const nlohmann::json& json);
nlohmann::json LimitJson(const LimitView& limit);
LimitView LimitFromJson(const nlohmann::json& json);
nlohmann::json HistoryDayJson(const HistoryDay& day);
HistoryDay HistoryDayFromJson(const nlohmann::json& json);
nlohmann::json ProblemJson(const RulesProblem& problem);
RulesProblem ProblemFromJson(const nlohmann::json& json);
nlohmann::json AnswerJson(const CallAnswer& answer);
CallAnswer AnswerFromJson(const nlohmann::json& json);
nlohmann::json DeviceJson(const PairedDevice& device);
PairedDevice DeviceFromJson(const nlohmann::json& json);
nlohmann::json PairJson(const PairAnswer& answer);
PairAnswer PairFromJson(const nlohmann::json& json);
// A request goes as requests.txt keeps it: RequestJson, RequestFromJson
// (time_request.h).

// One line of the channel: the object's JSON and "\n". Text that is not
// valid UTF-8 is written with replacement characters rather than refused.
std::string ChannelLine(const nlohmann::json& object);

}  // namespace daylimit
