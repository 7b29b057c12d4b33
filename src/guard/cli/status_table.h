// The parent's status when the rules limit accounts: the computer and each
// limited account on a line of one table, so that a glance says who may
// still use what, then the lines that need the parent (a refused rules
// file, a guard that does not answer, a status that cannot be read).
#pragma once

#include <string>
#include <vector>

#include "guard/cli/guard_verbs.h"

namespace daylimit {

// Returns status's exit code: the computer's, else 1 for an account's
// status that cannot be read.
int WriteStatusTable(VerbContext& context, const std::vector<std::string>& accounts);

}  // namespace daylimit
