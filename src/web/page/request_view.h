// The children's requests for more time on the page: the open one on its
// limit's card with "yes" (the amount asked, or another) and "no", the
// answered ones in a list, and a limit's requests on its history. The
// child's words are his own text: they go in through Html::Text alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guard/requests/time_request.h"
#include "web/page/guard_link.h"
#include "web/page/html.h"
#include "web/page/page_words.h"

namespace daylimit {

// The cards list the newest answered requests of the last days, at most
// so many; a limit's history has every one the guard keeps.
inline constexpr std::int64_t kAnsweredDays = 14;
inline constexpr std::size_t kShownAnswered = 10;

// The guard's clock of the page's words: today from the guard's status, and
// the UTC second of its midnight that began today (0 where no guard has
// published one: then the clock is UTC's).
struct PageDay {
  CalendarDate today;
  std::int64_t midnight = 0;
};
PageDay PageDayOf(const std::vector<LimitView>& limits, std::int64_t utc_now);

// The card a request is shown on: its limit's, the name as the guard
// spells it or else in another case (Windows' names are one in any case),
// else the computer's; none when there is no card at all.
const LimitView* CardOf(const std::vector<LimitView>& limits, const std::string& limit);

// "14:05" today, else "2027-01-02 14:05".
std::string WhenAsked(const TimeRequest& request, const PageDay& day);
// "yes: 30 min", "no", "closed at midnight", "not answered".
std::string AnswerShown(const TimeRequest& request, const PageWords& words, bool chinese);

Html OpenRequest(const TimeRequest& request, const std::string& csrf, const PageWords& words, bool chinese,
                 const PageDay& day);
// requests newest first; the open ones are left out.
Html AnsweredList(const std::vector<TimeRequest>& requests, const PageWords& words, bool chinese, const PageDay& day);
// A limit's requests as a table, newest first.
Html RequestsTable(const std::vector<TimeRequest>& requests, const PageWords& words, bool chinese,
                   const PageDay& day);

}  // namespace daylimit
