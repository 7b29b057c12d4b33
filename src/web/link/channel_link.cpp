#include "web/link/channel_link.h"

#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

using nlohmann::json;

template <typename T, typename From>
std::vector<T> ListOf(const json& list, From from) {
  std::vector<T> values;
  for (const json& item : list) values.push_back(from(item));
  return values;
}

}  // namespace

ChannelLink::ChannelLink(std::string channel)
    : exchange_([channel = std::move(channel)](const std::string& request) {
        return ExchangeOverChannel(channel, request);
      }) {}

ChannelLink::ChannelLink(Exchange exchange) : exchange_(std::move(exchange)) {}

template <typename Read>
auto ChannelLink::Call(const json& request, Read read) -> decltype(read(json())) {
  const std::string line = exchange_(ChannelLine(request));
  try {
    const json answer = json::parse(line);
    if (!answer.is_object()) throw LinkError("the guard's answer is not an object");
    if (const auto error = answer.find("error"); error != answer.end()) {
      throw LinkError("the guard refused the call: " + error->get<std::string>());
    }
    return read(answer);
  } catch (const LinkError&) {
    throw;
  } catch (const std::exception& error) {
    throw LinkError(std::string("not an answer of the guard's: ") + error.what());
  }
}

std::vector<LimitView> ChannelLink::Limits(bool chinese) {
  return Call({{"call", kCallLimits}, {"chinese", chinese}},
              [](const json& answer) { return ListOf<LimitView>(answer.at("limits"), LimitFromJson); });
}

std::vector<HistoryDay> ChannelLink::History(const std::string& account) {
  return Call({{"call", kCallHistory}, {"account", account}},
              [](const json& answer) { return ListOf<HistoryDay>(answer.at("days"), HistoryDayFromJson); });
}

RulesView ChannelLink::Rules(bool chinese) {
  return Call({{"call", kCallRules}, {"chinese", chinese}}, [](const json& answer) {
    return RulesView{answer.at("text").get<std::string>(), answer.at("table").get<std::string>()};
  });
}

std::vector<RulesProblem> ChannelLink::CheckRules(const std::string& text, bool chinese) {
  return Call({{"call", kCallCheckRules}, {"text", text}, {"chinese", chinese}},
              [](const json& answer) { return ListOf<RulesProblem>(answer.at("problems"), ProblemFromJson); });
}

CallAnswer ChannelLink::InstallRules(const std::string& text, bool chinese) {
  return Call({{"call", kCallInstallRules}, {"text", text}, {"chinese", chinese}}, AnswerFromJson);
}

CallAnswer ChannelLink::Grant(const std::string& account, const std::string& amount, bool chinese) {
  return Call({{"call", kCallGrant}, {"account", account}, {"amount", amount}, {"chinese", chinese}}, AnswerFromJson);
}

CallAnswer ChannelLink::EndToday(const std::string& account, bool chinese) {
  return Call({{"call", kCallEndToday}, {"account", account}, {"chinese", chinese}}, AnswerFromJson);
}

PairAnswer ChannelLink::Pair(const std::string& code, const std::string& device_name) {
  return Call({{"call", kCallPair}, {"code", code}, {"name", device_name}}, PairFromJson);
}

std::optional<PairedDevice> ChannelLink::Device(const std::string& token) {
  return Call({{"call", kCallDevice}, {"token", token}}, [](const json& answer) -> std::optional<PairedDevice> {
    if (answer.at("device").is_null()) return std::nullopt;
    return DeviceFromJson(answer.at("device"));
  });
}

std::vector<PairedDevice> ChannelLink::Devices() {
  return Call({{"call", kCallDevices}},
              [](const json& answer) { return ListOf<PairedDevice>(answer.at("devices"), DeviceFromJson); });
}

bool ChannelLink::Revoke(const std::string& id) {
  return Call({{"call", kCallRevoke}, {"id", id}}, [](const json& answer) { return answer.at("revoked").get<bool>(); });
}

std::vector<TimeRequest> ChannelLink::Requests(std::int64_t days) {
  return Call({{"call", kCallRequests}, {"days", days}},
              [](const json& answer) { return ListOf<TimeRequest>(answer.at("requests"), RequestFromJson); });
}

CallAnswer ChannelLink::AnswerRequest(std::int32_t id, bool yes, const std::string& amount, bool chinese) {
  return Call({{"call", kCallAnswerRequest}, {"id", id}, {"answer", yes ? "yes" : "no"}, {"amount", amount},
               {"chinese", chinese}},
              AnswerFromJson);
}

}  // namespace daylimit
