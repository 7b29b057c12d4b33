// Which accounts the verbs may speak of: those the rules limit. The guard
// keeps the rules in force in its own folder, which only root or an
// administrator may read; anyone else reads the parent's rules file, and
// where even that cannot be read, an account is one the guard publishes a
// status for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guard/cli/guard_verbs.h"

namespace daylimit {

// The names of the rules in force, else of the parent's rules file, in
// their order; none when neither can be read and parsed.
std::optional<std::vector<std::string>> LimitedAccounts(VerbContext& context);

// Whether the account is limited: one of those names or, where none can be
// read, one with a published status.
bool IsLimitedAccount(VerbContext& context, const std::string& account);

// "etc/daylimit/rules.txt: [account Child] limits nobody: no account
// 'Child' on this computer; did you mean 'child'?" for a name the computer
// has no account of; empty for one it has, or when it cannot be asked.
std::string UnknownAccount(VerbContext& context, const std::string& account);

// The context on the account's own files, named as the rules spell it.
// Throws UsageError for an account the rules do not limit.
void TurnToAccount(VerbContext& context, const std::string& account);

}  // namespace daylimit
