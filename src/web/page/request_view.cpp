#include "web/page/request_view.h"

#include "guard/files/guard_texts.h"
#include "guard/requests/request_lines.h"
#include "guard/time/calendar.h"
#include "guard/time/whole_minutes.h"
#include "web/page/request_text.h"

namespace daylimit {

namespace {

Html Hidden(const char* name, const std::string& value) {
  return Html("<input type=\"hidden\" name=\"") + Html::Text(name) + "\" value=\"" + Html::Text(value) + "\">";
}

std::string Amount(std::int32_t seconds, bool chinese) { return DurationWords(MinutesUp(seconds), chinese); }

std::string Asks(const TimeRequest& request, const PageWords& words, bool chinese) {
  return request.asker + " " + words.asks_for + " " + Amount(request.seconds, chinese);
}

Html Words(const TimeRequest& request) {
  if (request.words.empty()) return Html();
  return "<blockquote class=\"request-words\">" + Html::Text(request.words) + "</blockquote>";
}

}  // namespace

PageDay PageDayOf(const std::vector<LimitView>& limits, std::int64_t utc_now) {
  for (const LimitView& limit : limits) {
    // The status names the second its day ends: today began a day before,
    // but on a daylight-saving switch's day.
    if (limit.account.empty() && limit.status && limit.status->midnight) {
      return {limit.status->date, *limit.status->midnight - 86400};
    }
  }
  const std::int64_t number = utc_now >= 0 ? utc_now / 86400 : -((86399 - utc_now) / 86400);
  return {DateOfDayNumber(number), number * 86400};
}

const LimitView* CardOf(const std::vector<LimitView>& limits, const std::string& limit) {
  for (const LimitView& view : limits) {
    if (view.account == limit) return &view;
  }
  for (const LimitView& view : limits) {
    if (LowerCase(view.account) == LowerCase(limit)) return &view;
  }
  for (const LimitView& view : limits) {
    if (view.account.empty()) return &view;
  }
  return nullptr;
}

std::string WhenAsked(const TimeRequest& request, const PageDay& day) {
  const std::string clock = RequestClock(request.asked_at, day.midnight);
  return SameDay(request.day, day.today) ? clock : IsoDateText(request.day) + " " + clock;
}

std::string AnswerShown(const TimeRequest& request, const PageWords& words, bool chinese) {
  switch (request.state) {
    case RequestState::kYes:
      return std::string(words.state_yes) + (chinese ? "：" : ": ") + Amount(request.granted, chinese);
    case RequestState::kNo:
      return words.state_no;
    case RequestState::kClosed:
      return words.state_closed;
    case RequestState::kOpen:
      break;
  }
  return words.state_open;
}

Html OpenRequest(const TimeRequest& request, const std::string& csrf, const PageWords& words, bool chinese,
                 const PageDay& day) {
  const std::string id = std::to_string(request.id);
  return "<div class=\"request\" data-request=\"" + Html::Text(id) + "\"><p class=\"asks\"><span class=\"who\">" +
         Html::Text(Asks(request, words, chinese)) + "</span> <span class=\"when\">" +
         Html::Text(WhenAsked(request, day)) + "</span></p>" + Words(request) +
         "<div class=\"buttons\"><form method=\"post\" action=\"/answer\" class=\"yes\">" + Hidden("id", id) +
         Hidden("answer", "yes") + Hidden("csrf", csrf) + "<label>" + Html::Text(words.amount) +
         " <input name=\"amount\" value=\"" + Html::Text(RequestAmountText(request.seconds)) +
         "\" size=\"6\" maxlength=\"16\" autocomplete=\"off\"></label><button>" + Html::Text(words.answer_yes) +
         "</button></form><form method=\"post\" action=\"/answer\" class=\"no\">" + Hidden("id", id) +
         Hidden("answer", "no") + Hidden("amount", "") + Hidden("csrf", csrf) + "<button class=\"end\">" +
         Html::Text(words.answer_no) + "</button></form></div></div>";
}

Html AnsweredList(const std::vector<TimeRequest>& requests, const PageWords& words, bool chinese, const PageDay& day) {
  Html list;
  std::size_t shown = 0;
  for (const TimeRequest& request : requests) {
    if (request.state == RequestState::kOpen || shown == kShownAnswered) continue;
    ++shown;
    list += "<li data-answered=\"" + Html::Text(std::to_string(request.id)) + "\"><span class=\"who\">" +
            Html::Text(Asks(request, words, chinese)) + "</span> <span class=\"when\">" +
            Html::Text(WhenAsked(request, day)) + "</span> <span class=\"answer\">" +
            Html::Text(AnswerShown(request, words, chinese)) + "</span>" + Words(request) + "</li>";
  }
  if (shown == 0) return Html();
  return "<section class=\"answered\"><h2>" + Html::Text(words.answered) + "</h2><ul class=\"requests\">" + list +
         "</ul></section>";
}

Html RequestsTable(const std::vector<TimeRequest>& requests, const PageWords& words, bool chinese,
                   const PageDay& day) {
  Html table = "<h2>" + Html::Text(words.requests) + "</h2>";
  if (requests.empty()) return table + "<p>" + Html::Text(words.requests_none) + "</p>";
  table += "<table class=\"history requests\"><thead><tr><th>" + Html::Text(words.when) + "</th><th>" +
           Html::Text(words.who) + "</th><th>" + Html::Text(words.amount) + "</th><th>" +
           Html::Text(words.their_words) + "</th><th>" + Html::Text(words.answer) + "</th></tr></thead><tbody>";
  for (const TimeRequest& request : requests) {
    table += "<tr><td>" + Html::Text(WhenAsked(request, day)) + "</td><td>" + Html::Text(request.asker) +
             "</td><td>" + Html::Text(Amount(request.seconds, chinese)) + "</td><td>" + Html::Text(request.words) +
             "</td><td>" + Html::Text(AnswerShown(request, words, chinese)) + "</td></tr>";
  }
  return table + "</tbody></table>";
}

}  // namespace daylimit
