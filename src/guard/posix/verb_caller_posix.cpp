// The caller on Linux: the effective user, as the system checks the
// guard's folder against it; root is the parent, under sudo too.
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "guard/cli/verb_caller.h"

namespace daylimit {

VerbCaller CurrentVerbCaller() {
  const uid_t uid = ::geteuid();
  VerbCaller caller;
  caller.parent = uid == 0;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    caller.account = found->pw_name;
  }
  return caller;
}

}  // namespace daylimit
