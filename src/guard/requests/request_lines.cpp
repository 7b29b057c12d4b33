#include "guard/requests/request_lines.h"

#include <algorithm>

#include "guard/files/guard_texts.h"
#include "guard/time/calendar.h"
#include "guard/time/whole_minutes.h"

namespace daylimit {

namespace {

std::string TwoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Words as status prints them: no control character reaches the terminal,
// whatever a file holds.
std::string Quoted(const std::string& words, bool chinese) {
  const std::string clean = CleanRequestWords(words);
  return chinese ? "“" + clean + "”" : "\"" + clean + "\"";
}

}  // namespace

std::string RequestClock(std::int64_t utc_seconds, std::int64_t midnight_utc) {
  std::int64_t into_day = (utc_seconds - midnight_utc) % 86400;
  if (into_day < 0) into_day += 86400;
  return TwoDigits(into_day / 3600) + ":" + TwoDigits(into_day / 60 % 60);
}

std::string RequestAmountText(std::int32_t seconds) {
  const std::int64_t minutes = std::max<std::int64_t>(0, MinutesUp(seconds));
  std::string text;
  if (minutes >= 60) text += std::to_string(minutes / 60) + "h";
  if (minutes % 60 != 0 || minutes == 0) text += std::to_string(minutes % 60) + "m";
  return text;
}

std::string OpenRequestWords(const TimeRequest& request, bool chinese, std::int64_t midnight_utc) {
  const std::string id = std::to_string(request.id);
  const std::string amount = DurationWords(MinutesUp(request.seconds), chinese);
  const std::string clock = RequestClock(request.asked_at, midnight_utc);
  const std::string answer = "daylimit-guard requests answer " + id + " yes|no";
  if (chinese) {
    return "请求 " + id + "：" + request.asker + " 要 " + amount + "（" + clock + "）" +
           (request.words.empty() ? "" : "：" + Quoted(request.words, true)) + "  —  " + answer;
  }
  return "request " + id + ": " + request.asker + " asks for " + amount + " (" + clock + ")" +
         (request.words.empty() ? "" : ": " + Quoted(request.words, false)) + " — " + answer;
}

std::string RequestsCell(const std::vector<TimeRequest>& requests, const CalendarDate& day,
                         std::int64_t midnight_utc) {
  std::vector<const TimeRequest*> of_day;
  for (const TimeRequest& request : requests) {
    if (SameDay(request.day, day)) of_day.push_back(&request);
  }
  std::stable_sort(of_day.begin(), of_day.end(),
                   [](const TimeRequest* a, const TimeRequest* b) { return a->asked_at < b->asked_at; });
  std::string cell;
  for (const TimeRequest* request : of_day) {
    if (!cell.empty()) cell += "; ";
    cell += RequestClock(request->asked_at, midnight_utc) + " " + RequestAmountText(request->seconds) + " " +
            RequestStateName(request->state);
    if (request->state == RequestState::kYes) cell += " " + RequestAmountText(request->granted);
  }
  return cell;
}

}  // namespace daylimit
