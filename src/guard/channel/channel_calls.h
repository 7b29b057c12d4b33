// What the guard answers on its channel for daylimit-web: each call of
// GuardLink, run as the parent's verbs run it (a VerbContext whose caller is
// root or an administrator), so that a grant has grant's caps and a rules
// text is taken only whole, as rules --check would pass it. The page holds
// no right of its own: it can ask these and nothing else.
//
// A request that is not a call, is not JSON, or has the wrong values gets
// an error answer and nothing is done. The listener, one per system, hands
// each request line here; this knows no socket.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guard/channel/request_desk.h"
#include "guard/cli/guard_verbs.h"
#include "web/page/guard_link.h"

namespace daylimit {

// The paired devices, kept in the guard's own folder.
class ChannelDevices {
 public:
  virtual ~ChannelDevices() = default;
  virtual PairAnswer Pair(const std::string& code, const std::string& device_name) = 0;
  virtual std::optional<PairedDevice> Device(const std::string& token) = 0;
  virtual std::vector<PairedDevice> Devices() = 0;
  virtual bool Revoke(const std::string& id) = 0;
};

class ChannelCalls {
 public:
  // now gives the guard's moment for each call, as a verb reads it.
  // taken_milliseconds bounds the wait after a change for the guard's
  // status to show it.
  ChannelCalls(System& system, GuardPaths paths, VerbCaller caller, std::function<GuardTime()> now,
               ChannelDevices& devices, RequestDesk& desk, int taken_milliseconds);

  // One request (a line without its newline) in, one answer line out.
  std::string Answer(const std::string& request);
  // The same for the asking channel, which every user reaches: the ask
  // call alone, for the asker the system names (the peer's account), never
  // one the request names.
  std::string AnswerAsker(const std::string& request, const std::string& asker);

 private:
  VerbContext Context(bool chinese);
  // The context on the account's files; throws UsageError for an account
  // the rules do not limit.
  VerbContext Context(const std::string& account, bool chinese);
  nlohmann::json Call(const nlohmann::json& request);

  nlohmann::json Limits(bool chinese);
  nlohmann::json History(const std::string& account);
  nlohmann::json Rules(bool chinese);
  nlohmann::json CheckRules(const std::string& text, bool chinese);
  nlohmann::json InstallRules(const std::string& text, bool chinese);
  nlohmann::json Grant(const std::string& account, const std::string& amount, bool chinese);
  nlohmann::json EndToday(const std::string& account, bool chinese);
  nlohmann::json Requests(const nlohmann::json& request);
  nlohmann::json AnswerRequest(const nlohmann::json& request, bool chinese);

  // Polls until taken() or the bound; true when taken. Without a running
  // guard nothing will take the change: false at once.
  bool WaitUntilTaken(VerbContext& context, const std::function<bool(const GuardStatus&)>& taken);

  System& system_;
  GuardPaths paths_;
  VerbCaller caller_;
  std::function<GuardTime()> now_;
  ChannelDevices& devices_;
  RequestDesk& desk_;
  int taken_milliseconds_;
};

}  // namespace daylimit
