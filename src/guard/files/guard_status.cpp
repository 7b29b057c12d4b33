#include "guard/files/guard_status.h"

#include <climits>

#include "guard/time/calendar.h"
#include "guard/files/sealed_file.h"

namespace daylimit {

namespace {

std::string Line(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; }
std::string Number(std::int64_t value) { return std::to_string(value); }
std::string YesNo(bool value) { return value ? "yes" : "no"; }

// The fields of a whole file, read one by one; any that is missing or bad
// makes the whole read fail.
class Fields {
 public:
  // lines_ is declared before good_ and so is set first; a broken seal makes every later lookup
  // fall back to a default.
  explicit Fields(const std::string& bytes) : lines_(UnsealedLines(bytes)), good_(lines_.has_value()) {}

  bool good() const { return good_; }
  // Once good_ is false the lookup is skipped and value is none, so the flag cannot turn true
  // again. An empty value passes here; a missing key does not.
  std::string Text(const char* key) {
    const auto value = good_ ? ValueOf(*lines_, key) : std::nullopt;
    good_ = value.has_value();
    return value.value_or("");
  }
  // A key newer files have: empty when it is missing.
  std::string Newer(const char* key) {
    return good_ ? ValueOf(*lines_, key).value_or("") : "";
  }
  // A missing key gives an empty text, which PlainNumber refuses too. The 0 returned then is never
  // seen, as the parsers drop the whole result.
  std::int64_t Integer(const char* key) {
    const auto value = PlainNumber(Text(key));
    good_ = good_ && value.has_value();
    return value.value_or(0);
  }
  // The key must be there but its value may be empty: "limit=" reads as no limit, while
  // "limit=abc" fails the read.
  std::optional<std::int64_t> MaybeInteger(const char* key) {
    const std::string text = Text(key);
    if (text.empty()) return std::nullopt;
    const auto value = PlainNumber(text);
    good_ = good_ && value.has_value();
    return value;
  }
  bool YesOrNo(const char* key) {
    const std::string text = Text(key);
    good_ = good_ && (text == "yes" || text == "no");
    return text == "yes";
  }
  CalendarDate Date(const char* key) {
    const auto date = ParseIsoDate(Text(key));
    good_ = good_ && date.has_value();
    return date.value_or(CalendarDate{});
  }

 private:
  std::optional<std::string> lines_;
  bool good_;
};

// Clamps instead of wrapping: PlainNumber lets 3000000000 through, and it becomes 2147483647 here,
// not a negative number.
std::int32_t Narrow(std::int64_t value) {
  return static_cast<std::int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

std::string FormatGuardStatus(const GuardStatus& status) {
  return SealedFile(Line("date", IsoDateText(status.date)) + Line("total", Number(status.total)) +
                        Line("limit", status.limit ? Number(*status.limit) : "") + Line("extra", Number(status.extra)) +
                        Line("left", status.left ? Number(*status.left) : "") + Line("ending", YesNo(status.ending)) +
                        Line("running", YesNo(status.running)) + Line("updated", Number(status.updated)) +
                        Line("week", status.week ? Number(*status.week) : "") + Line("end", status.end) +
                        Line("ends_at", status.ends_at) + Line("rules", status.rules_problem) +
                        Line("account", status.account) + Line("again", status.again) + Line("boot", status.boot) +
                        Line("uptime", status.uptime ? Number(*status.uptime) : "") +
                        (status.midnight ? Line("midnight", Number(*status.midnight)) : std::string()),
                    kStatusSize);
}

std::optional<GuardStatus> ParseGuardStatus(const std::string& bytes) {
  Fields fields(bytes);
  GuardStatus status;
  status.date = fields.Date("date");
  status.total = Narrow(fields.Integer("total"));
  if (const auto limit = fields.MaybeInteger("limit")) status.limit = Narrow(*limit);
  status.extra = Narrow(fields.Integer("extra"));
  status.left = fields.MaybeInteger("left");
  status.ending = fields.YesOrNo("ending");
  status.running = fields.YesOrNo("running");
  status.updated = fields.Integer("updated");
  if (const auto week = PlainNumber(fields.Newer("week"))) status.week = Narrow(*week);
  status.end = fields.Newer("end");
  status.ends_at = fields.Newer("ends_at");
  status.rules_problem = fields.Newer("rules");
  status.account = fields.Newer("account");
  status.again = fields.Newer("again");
  status.boot = fields.Newer("boot");
  status.uptime = PlainNumber(fields.Newer("uptime"));
  status.midnight = PlainNumber(fields.Newer("midnight"));
  if (!fields.good()) return std::nullopt;
  return status;
}

std::string FormatGuardNotice(const GuardNotice& notice) {
  return SealedFile(Line("id", notice.id) + Line("date", IsoDateText(notice.date)) +
                        Line("minutes", Number(notice.minutes)) + Line("last", YesNo(notice.last)) +
                        Line("at", Number(notice.at)) + Line("end", notice.end) + Line("ends_at", notice.ends_at) +
                        Line("account", notice.account) + Line("kind", notice.kind) + Line("again", notice.again),
                    kStatusSize);
}

std::optional<GuardNotice> ParseGuardNotice(const std::string& bytes) {
  Fields fields(bytes);
  GuardNotice notice;
  notice.id = fields.Text("id");
  notice.date = fields.Date("date");
  notice.minutes = Narrow(fields.Integer("minutes"));
  notice.last = fields.YesOrNo("last");
  notice.at = fields.Integer("at");
  notice.end = fields.Newer("end");
  notice.ends_at = fields.Newer("ends_at");
  notice.account = fields.Newer("account");
  notice.kind = fields.Newer("kind");
  notice.again = fields.Newer("again");
  if (!fields.good()) return std::nullopt;
  return notice;
}

namespace {

template <typename Parsed>
std::optional<Parsed> ReadWhole(const std::function<std::string()>& read,
                                std::optional<Parsed> (*parse)(const std::string&)) {
  // Each try reads the file afresh, as parsing the same torn bytes again would fail again. The
  // count bounds the wait for a file that never becomes whole; what read throws ends the loop and
  // reaches the caller.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::optional<Parsed> parsed = parse(read())) return parsed;
  }
  return std::nullopt;
}

}  // namespace

std::optional<GuardStatus> ReadGuardStatus(const std::function<std::string()>& read) {
  return ReadWhole(read, ParseGuardStatus);
}

std::optional<GuardNotice> ReadGuardNotice(const std::function<std::string()>& read) {
  return ReadWhole(read, ParseGuardNotice);
}

}  // namespace daylimit
