#include "guard/requests/time_request.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "guard/files/guard_texts.h"
#include "guard/time/calendar.h"

namespace daylimit {

namespace {

using nlohmann::json;

constexpr struct {
  RequestState state;
  const char* name;
} kStateNames[] = {
    {RequestState::kOpen, "open"},
    {RequestState::kYes, "yes"},
    {RequestState::kNo, "no"},
    {RequestState::kClosed, "closed"},
};

// The length of the UTF-8 sequence that starts at text[at], or 0 where
// none valid does (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, cut short); code gets its code point.
std::size_t SequenceAt(const std::string& text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::optional<TimeRequest> RequestOfLine(const std::string& line) {
  const json object = json::parse(line, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  try {
    return RequestFromJson(object);
  } catch (const json::exception&) {
    return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

}  // namespace

json RequestJson(const TimeRequest& request) {
  return {{"id", request.id},
          {"day", IsoDateText(request.day)},
          {"asker", request.asker},
          {"limit", request.limit},
          {"seconds", request.seconds},
          {"words", request.words},
          {"asked_at", request.asked_at},
          {"state", RequestStateName(request.state)},
          {"granted", request.granted},
          {"answered_at", request.answered_at}};
}

TimeRequest RequestFromJson(const json& object) {
  TimeRequest request;
  request.id = object.at("id").get<std::int32_t>();
  const std::string day = object.at("day").get<std::string>();
  const std::optional<CalendarDate> date = ParseIsoDate(day);
  if (!date) throw std::invalid_argument("not a date: " + day);
  request.day = *date;
  request.asker = object.at("asker").get<std::string>();
  request.limit = object.at("limit").get<std::string>();
  request.seconds = object.at("seconds").get<std::int32_t>();
  request.words = object.at("words").get<std::string>();
  request.asked_at = object.at("asked_at").get<std::int64_t>();
  const std::string state = object.at("state").get<std::string>();
  const std::optional<RequestState> named = RequestStateNamed(state);
  if (!named) throw std::invalid_argument("not a request's state: " + state);
  request.state = *named;
  request.granted = object.at("granted").get<std::int32_t>();
  request.answered_at = object.at("answered_at").get<std::int64_t>();
  return request;
}

std::string CleanRequestWords(const std::string& text) {
  std::string clean;
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < text.size() && characters < kMostRequestWords) {
    std::uint32_t code = 0;
    const std::size_t length = SequenceAt(text, at, code);
    if (length == 0) {
      ++at;
      continue;
    }
    if (!IsControl(code)) {
      clean.append(text, at, length);
      ++characters;
    }
    at += length;
  }
  return clean;
}

AskOutcome AskForTime(std::vector<TimeRequest>& requests, const std::string& asker, const std::string& limit,
                      std::int32_t seconds, const std::string& words, const CalendarDate& today,
                      std::int64_t utc_now) {
  if (seconds < 1) return {AskRefusal::kTooLittle, std::nullopt};
  if (seconds > kMostRequestSeconds) return {AskRefusal::kTooMuch, std::nullopt};
  CloseBefore(requests, today);
  // Three a day is the last word: no wait for an open one changes it.
  if (CountedToday(requests, asker, today) >= kMostRequestsADay) return {AskRefusal::kThreeToday, std::nullopt};
  for (const TimeRequest& request : requests) {
    if (request.asker == asker && request.state == RequestState::kOpen) return {AskRefusal::kOneOpen, std::nullopt};
  }
  TimeRequest request;
  for (const TimeRequest& old : requests) request.id = std::max(request.id, old.id);
  ++request.id;
  request.day = today;
  request.asker = asker;
  request.limit = limit;
  request.seconds = seconds;
  request.words = CleanRequestWords(words);
  request.asked_at = utc_now;
  requests.push_back(request);
  return {AskRefusal::kNone, request};
}

bool CloseBefore(std::vector<TimeRequest>& requests, const CalendarDate& today) {
  const std::int64_t day = DayNumber(today);
  bool closed = false;
  for (TimeRequest& request : requests) {
    if (request.state == RequestState::kOpen && DayNumber(request.day) < day) {
      request.state = RequestState::kClosed;
      closed = true;
    }
  }
  return closed;
}

void DropOld(std::vector<TimeRequest>& requests, const CalendarDate& today) {
  const std::int64_t day = DayNumber(today);
  requests.erase(std::remove_if(requests.begin(), requests.end(),
                                [&](const TimeRequest& request) {
                                  return day - DayNumber(request.day) > kRequestKeptDays;
                                }),
                 requests.end());
}

int CountedToday(const std::vector<TimeRequest>& requests, const std::string& asker, const CalendarDate& today) {
  int count = 0;
  for (const TimeRequest& request : requests) {
    if (request.asker == asker && SameDay(request.day, today)) ++count;
  }
  return count;
}

std::string AskRefusalWords(AskRefusal refusal, bool chinese) {
  switch (refusal) {
    case AskRefusal::kNone:
      return "";
    case AskRefusal::kThreeToday:
      return chinese ? "你今天已经问过三次了" : "you have asked three times today";
    case AskRefusal::kOneOpen:
      return chinese ? "你的上一个请求还在等家长回答" : "your last request is still waiting for the parent's answer";
    case AskRefusal::kTooMuch:
      return chinese ? "一次最多只能要 2 小时" : "ask for at most 2 h at a time";
    case AskRefusal::kTooLittle:
      return chinese ? "请给出要多少时间，比如 15m" : "ask for some time, such as 15m";
  }
  return "";
}

std::string AnswerWords(bool yes, std::int32_t granted_seconds, bool chinese) {
  if (!yes) return chinese ? "这次不行" : "Not this time";
  const std::int64_t minutes = MinutesDown(granted_seconds);
  if (chinese) return "已同意：多 " + DurationWords(minutes, true);
  if (minutes < 60) return "Yes: " + std::to_string(minutes) + (minutes == 1 ? " more minute" : " more minutes");
  return "Yes: " + DurationWords(minutes, false) + " more";
}

const char* RequestStateName(RequestState state) {
  for (const auto& [value, name] : kStateNames) {
    if (value == state) return name;
  }
  return "open";
}

std::optional<RequestState> RequestStateNamed(const std::string& name) {
  for (const auto& [value, state_name] : kStateNames) {
    if (name == state_name) return value;
  }
  return std::nullopt;
}

std::string FormatRequests(const std::vector<TimeRequest>& requests) {
  std::string bytes;
  for (const TimeRequest& request : requests) {
    bytes += RequestJson(request).dump(-1, ' ', false, json::error_handler_t::replace);
    bytes += '\n';
  }
  return bytes;
}

std::vector<TimeRequest> ParseRequests(const std::string& bytes) {
  std::vector<TimeRequest> requests;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      if (std::optional<TimeRequest> request = RequestOfLine(line)) requests.push_back(std::move(*request));
    }
    at = end + 1;
  }
  return requests;
}

}  // namespace daylimit
