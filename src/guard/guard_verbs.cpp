/*
 * Looks a verb up in one table, runs it, and turns its UsageError into text in context.err and the
 * kVerbUsage exit code. It also tells from the status file, by its content and its age, whether a
 * guard is running.
 */
#include "guard/guard_verbs.h"

#include "guard/sealed_file.h"

namespace daylimit {

const std::vector<GuardVerb>& GuardVerbs() {
  // Built once and never changed, so the pointers FindGuardVerb hands out stay good.
  static const std::vector<GuardVerb> verbs = {
      {"status", "", "today's use, the limit, the extra time and the time left", StatusVerb},
      {"grant", "AMOUNT", "extra time for today only: 30m, 1h, 90 (minutes), -15m", GrantVerb},
      {"history", "[--days N] [--csv]", "one line a day, newest first (14 days unless --days)", HistoryVerb},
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
  try {
    return verb->run(context, options.verb_arguments);
  } catch (const UsageError& error) {
    context.err += "daylimit-guard " + options.verb + ": " + error.what() + "\nusage: daylimit-guard " +
                   verb->name + " " + verb->arguments + "\n";
    return kVerbUsage;
  }
}

std::optional<GuardStatus> RunningGuardStatus(VerbContext& context) {
  std::optional<GuardStatus> status;
  try {
    // A write caught half way is over a moment later.
    for (int attempt = 0; attempt < 50 && !status; ++attempt) {
      // Torn bytes give no value and are read again; an IoError, such as for a missing file, ends
      // the attempts at once.
      status = ParseGuardStatus(ReadSmallFile(context.system, context.paths.status));
    }
  } catch (const IoError&) {
    return std::nullopt;
  }
  if (!status || !status->running) return std::nullopt;
  // A guard that was killed leaves running true in its file, so the age decides too. A time ahead
  // of this clock gets the same margin.
  const std::int64_t age = context.now.utc_seconds - status->updated;
  if (age > kStatusFreshSeconds || age < -kStatusFreshSeconds) return std::nullopt;
  return status;
}

}  // namespace daylimit
