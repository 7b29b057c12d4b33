// Names in the rules that match no account of the computer: said, with the
// account the parent most likely meant, so that "[account Child]" for the
// user child does not limit nobody unseen. The system's look-up is the
// host's (getpwnam on Linux, LookupAccountNameW on Windows); the near match
// is plain text over the names the host lists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daylimit {

// How a platform answers for its accounts.
struct AccountDirectory {
  // The system's own identity of the account named (its uid, its SID);
  // none when the computer has no such account. Throws Error when the
  // accounts cannot be asked.
  std::function<std::optional<std::string>(const std::string& name)> find;
  // The names of the computer's accounts, for the near match. Throws Error.
  std::function<std::vector<std::string>()> names;
};

// Of names, the one the parent most likely meant by name: the same in
// another case first, then the one fewest letters away (one for a name of
// up to four letters, two for a longer one), then the longest one that the
// part of an e-mail address before its "@" begins with (Windows names a
// Microsoft account's local account after it). Empty when none is near;
// the first in names' order on a tie.
std::string NearestAccountName(const std::string& name, const std::vector<std::string>& names);

// "no account 'Child' on this computer; did you mean 'child'?"; without the
// question when nearest is empty.
std::string NoAccountText(const std::string& name, const std::string& nearest, bool chinese = false);

// "etc/daylimit/rules.txt: [account Child] limits nobody: no account ...",
// as the guard's log and the verbs say it.
std::string LimitsNobodyText(const std::string& rules_path, const std::string& name, const std::string& unknown,
                             bool chinese = false);

// The same for a name the directory does not find; empty when it does.
// Throws Error as the directory does.
std::string UnknownAccountText(const AccountDirectory& directory, const std::string& name, bool chinese = false);

}  // namespace daylimit
