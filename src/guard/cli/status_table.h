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

// A published status's figures as the table's cells say them, for the page
// to say them alike: today's use and the limit in whole minutes down, what
// is left in minutes up (none once it is gone), "-" where there is none.
struct StatusCells {
  std::string used;
  std::string limit;
  std::string left;
};
StatusCells StatusCellsOf(const GuardStatus& status, bool chinese);

}  // namespace daylimit
