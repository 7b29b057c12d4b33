// daylimit-guard history [--days N] [--csv]: a line a day, newest first,
// from the guard's history.txt (its copy where a write was torn), with a bar
// of text so that a week reads at a glance. Days the computer did not run
// show as nothing used. --csv ends each day with its requests for more
// time for this limit (not the child's words: see RequestsCell).
#include <algorithm>

#include "guard/time/calendar.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_texts.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/kept_requests.h"
#include "guard/files/sealed_file.h"
#include "guard/requests/request_lines.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

// The longest bar in characters; Bar caps both the used and the limit part at it.
constexpr int kBarWidth = 24;

// A file that is missing or does not parse sends the search on to the copy, and none comes back
// when neither gives a history. Another read error ends the search at once, without a look at the
// copy, and HistoryVerb turns it into a message and kVerbFailed.
std::optional<std::vector<HistoryDay>> ReadHistory(VerbContext& context) {
  for (const std::string& path : {context.paths.history, context.paths.history + ".copy"}) {
    try {
      if (auto days = ParseHistory(ReadSmallFile(context.system, path))) return days;
    } catch (const IoError& error) {
      if (!error.missing()) throw;
    }
  }
  return std::nullopt;
}

// Used time as '#', past the limit as '!', the rest of the limit as '.'.
std::string Bar(const HistoryDay& day, std::int64_t scale) {
  // Rounds to the nearest cell by adding half of scale first: 550 s at a scale of 3600 is (13200 +
  // 1800) / 3600, 4 cells. The scale must be above zero.
  const auto cells = [&](std::int64_t seconds) {
    return static_cast<int>(std::min<std::int64_t>(kBarWidth, (seconds * kBarWidth + scale / 2) / scale));
  };
  const int used = cells(std::max(day.total, 0));
  // A day with no limit takes its own use as the limit, so its bar is all '#'. An extra that takes
  // the limit below zero counts as a limit of zero.
  const int limit = day.limit ? cells(std::max<std::int64_t>(std::int64_t{*day.limit} + day.extra, 0)) : used;
  std::string bar;
  // With 5400 s used of 3600 and a scale of 5400, used is 24 and limit 16: 16 '#', then 8 '!'.
  for (int i = 0; i < std::max(used, limit); ++i) bar += i >= used ? '.' : i < limit ? '#' : '!';
  return bar;
}

}  // namespace

std::vector<HistoryDay> HistoryDays(VerbContext& context, std::int64_t count) {
  std::optional<std::vector<HistoryDay>> kept = ReadHistory(context);
  if (!kept) kept.emplace();
  const std::int64_t today = DayNumber(context.now.date);
  std::vector<HistoryDay> days;
  for (std::int64_t n = today; n > today - count; --n) {
    const auto found = std::find_if(kept->begin(), kept->end(),
                                    [&](const HistoryDay& day) { return DayNumber(day.date) == n; });
    days.push_back(found != kept->end() ? *found : HistoryDay{DateOfDayNumber(n), 0, std::nullopt, 0});
  }
  return days;
}

int HistoryVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  std::int64_t count = 14;
  bool csv = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--csv") {
      csv = true;
    } else if (arguments[i] == "--days" && i + 1 < arguments.size()) {
      const auto days = PlainNumber(arguments[++i]);
      if (!days || *days < 1 || *days > kHistoryDays) {
        throw UsageError("--days takes 1 to " + std::to_string(kHistoryDays) + ", not " + arguments[i]);
      }
      count = *days;
    } else {
      throw UsageError(arguments[i] == "--days" ? "--days needs a value" : "unknown argument " + arguments[i]);
    }
  }

  std::vector<HistoryDay> days;
  try {
    days = HistoryDays(context, count);
  } catch (const IoError& error) {
    context.err += "daylimit-guard history: " + context.paths.history + ": " + error.what() + "\n";
    return kVerbFailed;
  }
  std::int64_t scale = 3600;
  for (const HistoryDay& day : days) {
    scale = std::max<std::int64_t>({scale, day.total, day.limit ? std::int64_t{*day.limit} + day.extra : 0});
  }

  const bool chinese = context.chinese;
  if (csv) {
    const std::vector<TimeRequest> requests =
        RequestsFor(context, KeptRequests(context, "history"), context.account);
    context.out += "date,total_seconds,limit_seconds,extra_seconds,requests\n";
    for (const HistoryDay& day : days) {
      context.out += IsoDateText(day.date) + "," + std::to_string(day.total) + "," +
                     (day.limit ? std::to_string(*day.limit) : "") + "," + std::to_string(day.extra) + "," +
                     RequestsCell(requests, day.date, TodaysMidnight(context)) + "\n";
    }
    return 0;
  }
  context.out += Padded(chinese ? "日期" : "date", 12) + Padded(chinese ? "已用" : "used", 18) +
                 (chinese ? "上限" : "limit") + "\n";
  for (const HistoryDay& day : days) {
    std::string limit = "-";
    if (day.limit) {
      limit = DurationWords(MinutesDown(*day.limit), chinese);
      if (day.extra != 0) {
        limit += std::string(day.extra > 0 ? " + " : " - ") +
                 DurationWords(MinutesDown(day.extra < 0 ? -day.extra : day.extra), chinese);
      }
    }
    std::string line = Padded(IsoDateText(day.date), 12) + Padded(DurationWords(MinutesDown(day.total), chinese), 18) +
                       Padded(limit, 24) + Bar(day, scale);
    line.erase(line.find_last_not_of(' ') + 1);
    context.out += line + "\n";
  }
  return 0;
}

}  // namespace daylimit
