// Who runs a verb, for what it shows by default: a parent sees every
// limited account, a child his own.
#pragma once

#include <string>

#include "guard/engine/account_names.h"

namespace daylimit {

// An account's name as the system compares names.
using AccountKeyOf = std::string (*)(const std::string& name);
inline std::string NameAsItIs(const std::string& name) { return name; }

struct VerbCaller {
  std::string account;  // the login name; empty when the system does not say
  // Root or an administrator: whom the system lets write the guard's
  // folder, as grant finds out.
  bool parent = true;
  // As it is on Linux; Windows' names are the same in any case.
  AccountKeyOf account_key = NameAsItIs;
  // The computer's accounts; with no look-up, every name is one.
  AccountDirectory accounts;
};

// The platform's answer (posix/, win32/).
VerbCaller CurrentVerbCaller();

}  // namespace daylimit
