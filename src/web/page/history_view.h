// A day limit's history on the page: the last 14 days as an inline SVG
// chart (use against the limit, drawn without script or style of its own),
// the table of every day kept, and the same as CSV.
#pragma once

#include <string>
#include <vector>

#include "guard/files/guard_history.h"
#include "guard/requests/time_request.h"
#include "web/page/html.h"

namespace daylimit {

inline constexpr int kChartDays = 14;

// days newest first, as the guard keeps them; the chart ends at the newest
// day, and a day missing in between is drawn as no use.
Html HistoryChart(const std::vector<HistoryDay>& days, bool chinese);
Html HistoryTable(const std::vector<HistoryDay>& days, bool chinese);
// One line a day, newest first, in seconds: "date,used,limit,extra" with
// an empty limit for none, then the day's requests (the limit's) as
// `history --csv` writes them; midnight_utc: one of the guard's midnights,
// for their clock.
std::string HistoryCsv(const std::vector<HistoryDay>& days, const std::vector<TimeRequest>& requests,
                       std::int64_t midnight_utc);

}  // namespace daylimit
