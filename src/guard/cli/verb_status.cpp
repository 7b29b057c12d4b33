// daylimit-guard status: today's use in words a parent reads at a glance.
// Any user may run it: it only reads what the guard publishes.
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
  return 0;
}

}  // namespace daylimit
