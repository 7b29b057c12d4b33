// The caller on Linux: the effective user, as the system checks the
// guard's folder against it; root is the parent, under sudo too.
#include <unistd.h>

#include "guard/cli/verb_caller.h"
#include "guard/posix/account_directory_posix.h"
#include "guard/posix/user_names_posix.h"

namespace daylimit {

VerbCaller CurrentVerbCaller() {
  const uid_t uid = ::geteuid();
  VerbCaller caller;
  caller.parent = uid == 0;
  caller.account = UserNameOf(uid);
  caller.accounts = PosixAccountDirectory();
  return caller;
}

}  // namespace daylimit
