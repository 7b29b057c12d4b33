// Who runs a verb, for what it shows by default: a parent sees every
// limited account, a child his own.
#pragma once

#include <string>

namespace daylimit {

struct VerbCaller {
  std::string account;  // the login name; empty when the system does not say
  // Root or an administrator: whom the system lets write the guard's
  // folder, as grant finds out.
  bool parent = true;
};

// The platform's answer (posix/, win32/).
VerbCaller CurrentVerbCaller();

}  // namespace daylimit
