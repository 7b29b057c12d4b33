#include "web/link/channel_protocol.h"

#include <stdexcept>

#include "guard/time/calendar.h"

namespace daylimit {

namespace {

using nlohmann::json;

template <typename T>
json Maybe(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

template <typename T>
std::optional<T> MaybeFrom(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

CalendarDate DateFrom(const json& value) {
  const std::optional<CalendarDate> date = ParseIsoDate(value.get<std::string>());
  if (!date) throw std::invalid_argument("not a date: " + value.get<std::string>());
  return *date;
}

constexpr struct {
  PairResult result;
  const char* name;
} kPairResults[] = {
    {PairResult::kPaired, "paired"},
    {PairResult::kWrongCode, "wrong_code"},
    {PairResult::kExpired, "expired"},
    {PairResult::kClosed, "closed"},
};

}  // namespace

json StatusJson(const GuardStatus& status) {
  return {{"date", IsoDateText(status.date)},
          {"total", status.total},
          {"limit", Maybe(status.limit)},
          {"extra", status.extra},
          {"left", Maybe(status.left)},
          {"ending", status.ending},
          {"running", status.running},
          {"updated", status.updated},
          {"week", Maybe(status.week)},
          {"end", status.end},
          {"ends_at", status.ends_at},
          {"rules_problem", status.rules_problem},
          {"account", status.account},
          {"again", status.again},
          {"boot", status.boot},
          {"uptime", Maybe(status.uptime)},
          {"midnight", Maybe(status.midnight)}};
}

GuardStatus StatusFromJson(const json& json) {
  GuardStatus status;
  status.date = DateFrom(json.at("date"));
  status.total = json.at("total").get<std::int32_t>();
  status.limit = MaybeFrom<std::int32_t>(json, "limit");
  status.extra = json.at("extra").get<std::int32_t>();
  status.left = MaybeFrom<std::int64_t>(json, "left");
  status.ending = json.at("ending").get<bool>();
  status.running = json.at("running").get<bool>();
  status.updated = json.at("updated").get<std::int64_t>();
  status.week = MaybeFrom<std::int32_t>(json, "week");
  status.end = json.at("end").get<std::string>();
  status.ends_at = json.at("ends_at").get<std::string>();
  status.rules_problem = json.at("rules_problem").get<std::string>();
  status.account = json.at("account").get<std::string>();
  status.again = json.at("again").get<std::string>();
  status.boot = json.at("boot").get<std::string>();
  status.uptime = MaybeFrom<std::int64_t>(json, "uptime");
  status.midnight = MaybeFrom<std::int64_t>(json, "midnight");
  return status;
}

json LimitJson(const LimitView& limit) {
  return {{"account", limit.account},
          {"status", limit.status ? StatusJson(*limit.status) : json(nullptr)},
          {"words", limit.words}};
}

LimitView LimitFromJson(const json& json) {
  LimitView limit;
  limit.account = json.at("account").get<std::string>();
  if (!json.at("status").is_null()) limit.status = StatusFromJson(json.at("status"));
  limit.words = json.at("words").get<std::string>();
  return limit;
}

json HistoryDayJson(const HistoryDay& day) {
  return {{"date", IsoDateText(day.date)}, {"total", day.total}, {"limit", Maybe(day.limit)}, {"extra", day.extra}};
}

HistoryDay HistoryDayFromJson(const json& json) {
  return {DateFrom(json.at("date")), json.at("total").get<std::int32_t>(), MaybeFrom<std::int32_t>(json, "limit"),
          json.at("extra").get<std::int32_t>()};
}

json ProblemJson(const RulesProblem& problem) { return {{"line", problem.line}, {"words", problem.words}}; }

RulesProblem ProblemFromJson(const json& json) {
  return {json.at("line").get<int>(), json.at("words").get<std::string>()};
}

json AnswerJson(const CallAnswer& answer) { return {{"done", answer.done}, {"words", answer.words}}; }

CallAnswer AnswerFromJson(const json& json) {
  return {json.at("done").get<bool>(), json.at("words").get<std::string>()};
}

json DeviceJson(const PairedDevice& device) {
  return {{"id", device.id}, {"name", device.name}, {"paired_at", device.paired_at}, {"csrf", device.csrf}};
}

PairedDevice DeviceFromJson(const json& json) {
  return {json.at("id").get<std::string>(), json.at("name").get<std::string>(),
          json.at("paired_at").get<std::int64_t>(), json.at("csrf").get<std::string>()};
}

json PairJson(const PairAnswer& answer) {
  const char* result = nullptr;
  for (const auto& [value, name] : kPairResults)
    if (value == answer.result) result = name;
  return {{"result", result}, {"token", answer.token}, {"device", DeviceJson(answer.device)}};
}

PairAnswer PairFromJson(const json& json) {
  PairAnswer answer;
  const std::string result = json.at("result").get<std::string>();
  bool known = false;
  for (const auto& [value, name] : kPairResults) {
    if (result == name) {
      answer.result = value;
      known = true;
    }
  }
  if (!known) throw std::invalid_argument("not a pairing's result: " + result);
  answer.token = json.at("token").get<std::string>();
  answer.device = DeviceFromJson(json.at("device"));
  return answer;
}

std::string ChannelLine(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace daylimit
