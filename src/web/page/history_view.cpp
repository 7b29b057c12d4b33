#include "web/page/history_view.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "guard/files/guard_texts.h"
#include "guard/requests/request_lines.h"
#include "guard/time/calendar.h"
#include "guard/time/whole_minutes.h"
#include "web/page/page_words.h"

namespace daylimit {

namespace {

// The chart's frame, in the SVG's own units; the page's CSS scales it to
// the screen's width.
constexpr int kBarWidth = 20;
constexpr int kGap = 6;
constexpr int kPlotHeight = 120;
constexpr int kLabelHeight = 16;
constexpr int kChartWidth = kChartDays * (kBarWidth + kGap);

Html Duration(std::int32_t seconds, bool chinese) { return Html::Text(DurationWords(MinutesDown(seconds), chinese)); }

// What a day allowed: its limit and its extra time; kNone without a limit.
constexpr std::int64_t kNone = -1;
std::int64_t Allowed(const HistoryDay& day) {
  if (!day.limit) return kNone;
  return std::max<std::int64_t>(0, std::int64_t{*day.limit} + day.extra);
}

}  // namespace

Html HistoryChart(const std::vector<HistoryDay>& days, bool chinese) {
  const PageWords& words = WordsOfPage(chinese);
  std::map<std::int64_t, const HistoryDay*> by_day;
  for (const HistoryDay& day : days) by_day.emplace(DayNumber(day.date), &day);
  const std::int64_t last = by_day.empty() ? 0 : by_day.rbegin()->first;

  // One scale for the fortnight, at least an hour so that a quiet one is
  // not drawn as full.
  std::int64_t top = 3600;
  for (std::int64_t number = last - kChartDays + 1; number <= last; ++number) {
    const auto found = by_day.find(number);
    if (found == by_day.end()) continue;
    top = std::max<std::int64_t>(top, found->second->total);
    top = std::max(top, Allowed(*found->second));
  }
  const auto height_of = [&](std::int64_t seconds) {
    return std::clamp<std::int64_t>(seconds * kPlotHeight / top, 0, kPlotHeight);
  };

  Html svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 ";
  svg += Html::Number(kChartWidth) + " " + Html::Number(kPlotHeight + kLabelHeight) + "\" aria-label=\"" +
         Html::Text(words.chart) + "\">";
  for (int slot = 0; slot < kChartDays; ++slot) {
    const std::int64_t number = last - kChartDays + 1 + slot;
    const CalendarDate date = DateOfDayNumber(number);
    const auto found = by_day.find(number);
    const HistoryDay* day = found == by_day.end() ? nullptr : found->second;
    const std::int64_t used = day ? day->total : 0;
    const std::int64_t allowed = day ? Allowed(*day) : kNone;
    const int x = slot * (kBarWidth + kGap) + kGap / 2;
    const std::int64_t bar = height_of(used);
    const bool over = allowed != kNone && used > allowed;

    svg += "<g><title>" + Html::Text(IsoDateText(date)) + ": ";
    if (day) {
      svg += Duration(day->total, chinese);
      if (allowed != kNone) svg += " / " + Duration(static_cast<std::int32_t>(allowed), chinese);
    } else {
      svg += "-";
    }
    svg += "</title>";
    svg += Html("<rect class=\"") + (over ? Html("bar over") : Html("bar")) + "\" x=\"" + Html::Number(x) +
           "\" y=\"" + Html::Number(kPlotHeight - bar) + "\" width=\"" + Html::Number(kBarWidth) + "\" height=\"" +
           Html::Number(bar) + "\"/>";
    if (allowed != kNone) {
      const std::int64_t y = kPlotHeight - height_of(allowed);
      svg += "<line class=\"allowed\" x1=\"" + Html::Number(x - 2) + "\" x2=\"" + Html::Number(x + kBarWidth + 2) +
             "\" y1=\"" + Html::Number(y) + "\" y2=\"" + Html::Number(y) + "\"/>";
    }
    svg += "<text x=\"" + Html::Number(x + kBarWidth / 2) + "\" y=\"" + Html::Number(kPlotHeight + kLabelHeight - 3) +
           "\">" + Html::Number(date.day) + "</text></g>";
  }
  svg += "</svg>";
  return svg;
}

Html HistoryTable(const std::vector<HistoryDay>& days, bool chinese) {
  const PageWords& words = WordsOfPage(chinese);
  if (days.empty()) return "<p>" + Html::Text(words.no_history) + "</p>";
  Html table = "<table class=\"history\"><thead><tr><th>" + Html::Text(words.date) + "</th><th>" +
               Html::Text(words.total) + "</th><th>" + Html::Text(words.limit) + "</th><th>" +
               Html::Text(words.extra) + "</th></tr></thead><tbody>";
  for (const HistoryDay& day : days) {
    table += "<tr><td>" + Html::Text(IsoDateText(day.date)) + "</td><td>" + Duration(day.total, chinese) +
             "</td><td>" + (day.limit ? Duration(*day.limit, chinese) : Html("-")) + "</td><td>" +
             (day.extra != 0 ? Duration(day.extra, chinese) : Html("-")) + "</td></tr>";
  }
  table += "</tbody></table>";
  return table;
}

std::string HistoryCsv(const std::vector<HistoryDay>& days, const std::vector<TimeRequest>& requests,
                       std::int64_t midnight_utc) {
  // The columns of `history --csv`, so that both give a parent one shape of file.
  std::string csv = "date,total_seconds,limit_seconds,extra_seconds,requests\r\n";
  for (const HistoryDay& day : days) {
    csv += IsoDateText(day.date) + "," + std::to_string(day.total) + "," +
           (day.limit ? std::to_string(*day.limit) : std::string()) + "," + std::to_string(day.extra) + "," +
           RequestsCell(requests, day.date, midnight_utc) + "\r\n";
  }
  return csv;
}

}  // namespace daylimit
