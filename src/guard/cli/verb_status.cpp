// daylimit-guard status: today's use in words a parent reads at a glance.
// Any user may run it: it only reads what the guard publishes. A parent's
// rules file the guard refused is said on a line of its own, so that a typo
// does not go unseen while the last good rules stay in force.
#include "guard/cli/guard_texts.h"
#include "guard/cli/guard_verbs.h"

namespace daylimit {

int StatusVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) throw UsageError("takes no arguments, not " + arguments.front());
  const FoundStatus found = FindGuardStatus(context);
  if (!found.status) {
    context.out += found.absent + "\n";
    return found.code;
  }
  context.out += StatusWords(*found.status, context.chinese) + "\n";
  if (!found.status->rules_problem.empty()) {
    context.out += RulesProblemWords(context.paths.rules, found.status->rules_problem, context.chinese) + "\n";
  }
  return 0;
}

}  // namespace daylimit
