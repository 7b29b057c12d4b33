// The parent's verbs of daylimit-guard, as git or systemctl has them: one
// table of the verb, its function and its help line; each verb in a file of
// its own (verb_*.cpp). They read and write the guard's own files through
// the System, so what only root or an administrator may do is decided by
// who may write the guard's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guard/engine/guard_host.h"
#include "guard/cli/guard_options.h"
#include "guard/cli/verb_caller.h"
#include "guard/cli/web_switch.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/files/rules_file.h"
#include "usage/system.h"

namespace daylimit {

// Exit codes of the verbs besides 0.
inline constexpr int kVerbFailed = 1;
inline constexpr int kVerbUsage = 2;  // an unknown verb, option, account or amount; rules --check: a bad line
inline constexpr int kGuardNotRunning = 3;  // status: no guard answers
inline constexpr int kVerbRefused = 4;      // grant, web: not root or an administrator


struct VerbContext {
  System& system;
  GuardPaths paths;  // the computer's, or the account's once turned to it
  GuardTime now;     // the guard's day and the UTC time, as the guard reads them
  bool chinese = false;
  std::string out;  // for standard output
  std::string err;  // for standard error
  VerbCaller caller;
  std::string account;  // whose files: empty for the computer's
  // The page's service and certificate, for `web`; none where the program
  // cannot switch them (the channel's calls, the tests of other verbs).
  WebSwitch* web = nullptr;
  // The guard's asking channel, for `ask`: one request line out, the
  // answer line back (ExchangeOverAskChannel), throwing when no guard
  // answers; empty where the program has none (the channel's calls, the
  // tests of other verbs).
  std::function<std::string(const std::string& request)> ask;
  // The guard's web channel, for `requests answer`: the same, on the
  // channel only root and daylimit-web may open (ExchangeOverChannel).
  std::function<std::string(const std::string& request)> channel;
};

struct GuardVerb {
  const char* name;
  const char* arguments;
  const char* help;
  int (*run)(VerbContext& context, const std::vector<std::string>& arguments);
};

const std::vector<GuardVerb>& GuardVerbs();
const GuardVerb* FindGuardVerb(const std::string& name);

// Runs the options' verb, on the files of the account named with --account;
// a UsageError, an account the rules do not limit among them, ends it with
// 2 and says why.
int RunGuardVerb(const GuardOptions& options, VerbContext& context);

// The verbs themselves.
int StatusVerb(VerbContext& context, const std::vector<std::string>& arguments);
int GrantVerb(VerbContext& context, const std::vector<std::string>& arguments);
int HistoryVerb(VerbContext& context, const std::vector<std::string>& arguments);
int RulesVerb(VerbContext& context, const std::vector<std::string>& arguments);
int WebVerb(VerbContext& context, const std::vector<std::string>& arguments);
int RequestsVerb(VerbContext& context, const std::vector<std::string>& arguments);
int AskVerb(VerbContext& context, const std::vector<std::string>& arguments);

// What rules --check finds in a text named name: each bad line (the whole
// text refused), else each [account NAME] that limits nobody, at its
// header's line; and the words to say of those and of an account that
// could not be looked up.
struct RulesCheck {
  bool refused = false;
  std::vector<RulesLine> problems;
  std::vector<std::string> notes;
};
RulesCheck CheckRulesText(VerbContext& context, const std::string& name, const std::string& bytes);

// The last count days of the history, newest first from the guard's today,
// a day the computer did not run as nothing used. Throws IoError.
std::vector<HistoryDay> HistoryDays(VerbContext& context, std::int64_t count);

// What they share: the published status of a guard that runs now, read
// again while it is caught half written; or, when there is none, the words
// that say what was found instead (a guard that stopped, no status, a stale
// one, one that cannot be read) and the exit code of status for it.
enum class StatusAbsence { kNone, kUnpublished, kStopped, kStale, kUnreadable };
struct FoundStatus {
  std::optional<GuardStatus> status;
  std::string absent;
  int code = 0;
  StatusAbsence absence = StatusAbsence::kNone;
};
FoundStatus FindGuardStatus(VerbContext& context);
// The same from another published status: an account's beside the computer's.
FoundStatus FindGuardStatus(VerbContext& context, const std::string& path);

}  // namespace daylimit
