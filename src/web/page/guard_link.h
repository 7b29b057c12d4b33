// What the page may ask of the guard, and nothing more: the figures of the
// computer and of each limited account, their history and rules, a grant,
// a new rules text, the end of today, the paired devices, and the
// children's requests for more time with their answers. daylimit-web
// holds no rights of the guard's and no secret but its TLS key: the guard
// runs each call itself, with the same checks and caps as the parent's
// verbs, and keeps the pairing code and the devices' token hashes in its own
// folder, which no child can read.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/requests/time_request.h"

namespace daylimit {

// The guard cannot be reached, or answered with something that is not an
// answer: the page says so rather than guess.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One card of the page: the computer's day (account empty) or an account's.
struct LimitView {
  std::string account;               // empty: the computer
  std::optional<GuardStatus> status;  // none: no running guard published one
  std::string words;                 // the line `status` prints for it, in the asked language
};

// A line of a rules text the guard refuses.
struct RulesProblem {
  int line = 0;  // 1-based
  std::string words;
};

struct RulesView {
  std::string text;   // rules.txt as the parent wrote it; empty: none
  std::string table;  // the week's table, as `rules` prints it
};

// What a changing call did, in the verbs' own words.
struct CallAnswer {
  bool done = false;
  std::string words;  // what the verb printed, or why it refused
};

// A phone paired by the parent.
struct PairedDevice {
  std::string id;    // short, for `web revoke ID` and the page's "revoke"
  std::string name;  // as the parent named it at pairing ("Mum's phone")
  std::int64_t paired_at = 0;  // UTC seconds
  std::string csrf;  // the device's own form token, for its POSTs
};

enum class PairResult { kPaired, kWrongCode, kExpired, kClosed };
struct PairAnswer {
  PairResult result = PairResult::kWrongCode;
  std::string token;  // kPaired: the device's token, for its cookie; never stored
  PairedDevice device;
};

class GuardLink {
 public:
  virtual ~GuardLink() = default;
  // The computer first, then every account the rules limit, in their order.
  virtual std::vector<LimitView> Limits(bool chinese) = 0;
  // Newest first; account empty: the computer's.
  virtual std::vector<HistoryDay> History(const std::string& account) = 0;
  virtual RulesView Rules(bool chinese) = 0;
  // Empty when the text would be taken as it is.
  virtual std::vector<RulesProblem> CheckRules(const std::string& text, bool chinese) = 0;
  // Refused whole (done false) when any line is bad; the old rules stay.
  virtual CallAnswer InstallRules(const std::string& text, bool chinese) = 0;
  // amount as `grant` takes it ("30m", "-15m", "1h"), with grant's caps.
  virtual CallAnswer Grant(const std::string& account, const std::string& amount, bool chinese) = 0;
  // Nothing left today, from now: the end and its warning come as for a limit.
  virtual CallAnswer EndToday(const std::string& account, bool chinese) = 0;

  // The one-time code of `web pair`: right and in time once; a fifth wrong
  // code closes the pairing (kClosed) until the parent starts another.
  virtual PairAnswer Pair(const std::string& code, const std::string& device_name) = 0;
  // The device a browser's token names; none: never paired, or revoked.
  virtual std::optional<PairedDevice> Device(const std::string& token) = 0;
  virtual std::vector<PairedDevice> Devices() = 0;
  virtual bool Revoke(const std::string& id) = 0;

  // The children's requests of the last days (1 .. kRequestKeptDays, today
  // the first), newest first: the open ones and the answered.
  virtual std::vector<TimeRequest> Requests(std::int64_t days) = 0;
  // yes: a grant on the request's limit, with grant's caps, of amount as
  // `grant` takes it, or the amount asked when it is empty. Refused (done
  // false) for a request that is not open.
  virtual CallAnswer AnswerRequest(std::int32_t id, bool yes, const std::string& amount, bool chinese) = 0;
};

}  // namespace daylimit
