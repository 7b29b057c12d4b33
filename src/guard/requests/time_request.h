// A child's request for more time, as a plain value: who asked (the
// system's word for it, never the request's), for whose limit, how much,
// in his own words, and the parent's answer. The caps and the day's count
// are decided here, with no file and no clock of its own, so that the
// guard, the verbs and the tests take the same answer.
//
// A request counts for the asker's own limit when the rules limit his
// account, else for the computer's. At most kMostRequestsADay a day per
// asker, open or answered (a refused one is not counted), one open at a
// time; an open one is still open into the end's grace and closes at the
// guard's midnight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "usage/system.h"

namespace daylimit {

inline constexpr int kMostRequestsADay = 3;
inline constexpr std::int32_t kMostRequestSeconds = 2 * 60 * 60;
inline constexpr std::int32_t kDefaultRequestSeconds = 15 * 60;
// Characters (code points), after the cleaning.
inline constexpr std::size_t kMostRequestWords = 140;
// Kept with the history: a year.
inline constexpr std::int64_t kRequestKeptDays = 366;

enum class RequestState { kOpen, kYes, kNo, kClosed };

struct TimeRequest {
  std::int32_t id = 0;       // 1, 2, ...: never used twice in a file
  CalendarDate day;          // the guard's day it was asked on
  std::string asker;         // the account that asked, as the system names it
  std::string limit;         // whose limit it counts for: the asker's account, or empty for the computer's
  std::int32_t seconds = 0;  // asked, 1 s .. kMostRequestSeconds
  std::string words;         // the child's own, cleaned
  std::int64_t asked_at = 0;  // UTC seconds
  RequestState state = RequestState::kOpen;
  std::int32_t granted = 0;        // kYes: the seconds the grant gave
  std::int64_t answered_at = 0;    // UTC seconds; kClosed: 0
};

// Invalid UTF-8 and control characters (C0, DEL, C1; tabs and newlines too)
// dropped, the rest cut to kMostRequestWords characters.
std::string CleanRequestWords(const std::string& text);

enum class AskRefusal { kNone, kThreeToday, kOneOpen, kTooMuch, kTooLittle };

struct AskOutcome {
  AskRefusal refusal = AskRefusal::kNone;
  std::optional<TimeRequest> request;  // kNone: the new request, already in the list
};

// Adds the request to requests (the file's, oldest first) unless a cap
// refuses it. Open requests of days before today are closed first.
AskOutcome AskForTime(std::vector<TimeRequest>& requests, const std::string& asker, const std::string& limit,
                      std::int32_t seconds, const std::string& words, const CalendarDate& today,
                      std::int64_t utc_now);

// Open requests asked before today are closed (midnight closes them).
// True when one was.
bool CloseBefore(std::vector<TimeRequest>& requests, const CalendarDate& today);
// Requests asked more than kRequestKeptDays before today are dropped.
void DropOld(std::vector<TimeRequest>& requests, const CalendarDate& today);

// The asker's requests of the day that count against kMostRequestsADay.
int CountedToday(const std::vector<TimeRequest>& requests, const std::string& asker, const CalendarDate& today);

// "你今天已经问过三次了" / "you have asked three times today", and the others.
std::string AskRefusalWords(AskRefusal refusal, bool chinese);
// What the child is told of the answer: "已同意：多 30 分钟" / "Yes: 30 more
// minutes", "这次不行" / "Not this time".
std::string AnswerWords(bool yes, std::int32_t granted_seconds, bool chinese);
// "open", "yes", "no", "closed", as the file, the channel and the CSV write them.
const char* RequestStateName(RequestState state);
std::optional<RequestState> RequestStateNamed(const std::string& name);

// The file (requests.txt in the guard's own folder): one JSON object a
// line, oldest first. A line that does not read is skipped, so that one
// torn line loses one request, never the rest.
std::string FormatRequests(const std::vector<TimeRequest>& requests);
// One request as a line of the file, and as the guard's channel sends it.
// The reader throws (nlohmann::json's exceptions, std::invalid_argument for
// a date or a state that is none) for a value of the wrong shape.
nlohmann::json RequestJson(const TimeRequest& request);
TimeRequest RequestFromJson(const nlohmann::json& object);
std::vector<TimeRequest> ParseRequests(const std::string& bytes);

}  // namespace daylimit
