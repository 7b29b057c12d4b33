#include "guard/cli/guard_verbs.h"

#include "guard/files/guard_texts.h"
#include "guard/cli/verb_accounts.h"
#include "guard/files/sealed_file.h"

namespace daylimit {

const std::vector<GuardVerb>& GuardVerbs() {
  static const std::vector<GuardVerb> verbs = {
      {"status", "", "today's use and the time left; the parent: every limited account's",
       StatusVerb},
      {"grant", "[AMOUNT] [--until HH:MM]",
       "for today only: extra time (30m, 1h, 90, -15m), a later end (21:30)", GrantVerb},
      {"rules", "[--check FILE]", "the rules in force, the week's table and today's; or check a file", RulesVerb},
      {"history", "[--days N] [--csv]", "one line a day, newest first (14 days unless --days)", HistoryVerb},
      {"web", "on|off|status|pair|devices|revoke ID",
       "the parent's page on the phone: turn it on or off, pair a phone, list or revoke phones", WebVerb},
      {"requests", "[answer ID yes|no [AMOUNT]]",
       "the children's requests for more time today; answer one (yes: the time asked, or AMOUNT)", RequestsVerb},
      {"ask", "[AMOUNT] [WORDS]", "any user: ask the parent for more time today (15m unless AMOUNT), in your own words",
       AskVerb},
  };
  return verbs;
}

const GuardVerb* FindGuardVerb(const std::string& name) {
  for (const GuardVerb& verb : GuardVerbs())
    if (name == verb.name) return &verb;
  return nullptr;
}

int RunGuardVerb(const GuardOptions& options, VerbContext& context) {
  const GuardVerb* verb = FindGuardVerb(options.verb);
  if (!verb) {
    context.err += "daylimit-guard: unknown verb " + options.verb + "\n";
    return kVerbUsage;
  }
  // Turning to the account belongs inside the try, as it throws UsageError for an account the
  // rules do not limit. It comes before the run so that the verb finds the account's paths in the
  // context. Other exceptions pass through to the caller.
  try {
    if (options.account) TurnToAccount(context, *options.account);
    return verb->run(context, options.verb_arguments);
  } catch (const UsageError& error) {
    context.err += "daylimit-guard " + options.verb + ": " + error.what() + "\nusage: daylimit-guard " +
                   verb->name + " " + verb->arguments + "\n";
    return kVerbUsage;
  }
}

// The path is the computer's or, after TurnToAccount, the account's.
FoundStatus FindGuardStatus(VerbContext& context) { return FindGuardStatus(context, context.paths.status); }

FoundStatus FindGuardStatus(VerbContext& context, const std::string& path) {
  const bool chinese = context.chinese;
  std::optional<GuardStatus> status;
  // A write caught half way (on Windows, a file open for that write) is over
  // a moment later.
  for (int attempt = 1;; ++attempt) {
    try {
      status = ReadGuardStatus([&] { return ReadSmallFile(context.system, path); });
      break;
    } catch (const IoError& error) {
      if (error.missing()) {
        return {std::nullopt, UnpublishedWords(path, chinese), kGuardNotRunning, StatusAbsence::kUnpublished};
      }
      // Only a sharing violation is tried again, up to 50 attempts in all; any other error ends
      // the loop at once.
      if (error.code() != IoError::kSharingViolation || attempt == 50) {
        return {std::nullopt, UnreadableWords(path, error.what(), chinese), kVerbFailed, StatusAbsence::kUnreadable};
      }
    }
  }
  if (!status) {
    return {std::nullopt, UnreadableWords(path, "not a status the guard wrote", chinese), kVerbFailed,
            StatusAbsence::kUnreadable};
  }
  // Asked before the age, so a guard that stopped long ago is reported as stopped and not as
  // stale.
  if (!status->running) return {std::nullopt, NotRunningWords(chinese), kGuardNotRunning, StatusAbsence::kStopped};
  const std::int64_t age = context.now.utc_seconds - status->updated;
  // Checked both ways, since a clock set back leaves a status dated in the future. An age of
  // exactly kStatusFreshSeconds still counts as fresh.
  if (age > kStatusFreshSeconds || age < -kStatusFreshSeconds) {
    return {std::nullopt, StaleWords(age, chinese), kGuardNotRunning, StatusAbsence::kStale};
  }
  return {status, "", 0, StatusAbsence::kNone};
}

}  // namespace daylimit
