// daylimit-web's end of the guard's channel: GuardLink's calls asked of the
// guard, one connection a call. The guard that cannot be reached, or that
// answers with something that is not an answer, is a LinkError, and the
// page says so rather than guess.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "web/page/guard_link.h"

namespace daylimit {

// One request line to the guard and its answer line, on the platform's
// channel (posix/: a Unix socket's path; win32/: a pipe's name). Throws
// LinkError.
std::string ExchangeOverChannel(const std::string& channel, const std::string& request);

class ChannelLink : public GuardLink {
 public:
  using Exchange = std::function<std::string(const std::string& request)>;

  // Over the platform's channel of that name.
  explicit ChannelLink(std::string channel);
  // Over another exchange, as a test's.
  explicit ChannelLink(Exchange exchange);

  std::vector<LimitView> Limits(bool chinese) override;
  std::vector<HistoryDay> History(const std::string& account) override;
  RulesView Rules(bool chinese) override;
  std::vector<RulesProblem> CheckRules(const std::string& text, bool chinese) override;
  CallAnswer InstallRules(const std::string& text, bool chinese) override;
  CallAnswer Grant(const std::string& account, const std::string& amount, bool chinese) override;
  CallAnswer EndToday(const std::string& account, bool chinese) override;
  PairAnswer Pair(const std::string& code, const std::string& device_name) override;
  std::optional<PairedDevice> Device(const std::string& token) override;
  std::vector<PairedDevice> Devices() override;
  bool Revoke(const std::string& id) override;
  std::vector<TimeRequest> Requests(std::int64_t days) override;
  CallAnswer AnswerRequest(std::int32_t id, bool yes, const std::string& amount, bool chinese) override;

 private:
  // The answer's values; throws LinkError for an error answer, or one that
  // is not JSON or has not the value read.
  template <typename Read>
  auto Call(const nlohmann::json& request, Read read) -> decltype(read(nlohmann::json()));

  Exchange exchange_;
};

}  // namespace daylimit
