// pam_daylimit.so: the account check of a log-in. It refuses an account
// whose day is spent, by the status the guard publishes for it in
// /run/daylimit, with the reason and when it may log in again. It only
// reads that file (no lock, never waiting: a user can lock it); anything it
// cannot read or trust lets the log-in through. root is never refused.
//
// In the Account section of the PAM stack (pam-auth-update, profile
// daylimit):  account required pam_daylimit.so
#include <fcntl.h>
#include <security/pam_ext.h>
#include <security/pam_modules.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "guard/files/account_paths.h"
#include "guard/accounts/login_check.h"
#include "guard/files/guard_paths.h"
#include "guard/posix/user_names_posix.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

// The status is a few hundred bytes; more is not the guard's.
constexpr std::size_t kMostBytes = 4096;

std::optional<std::string> ReadStatus(const std::string& name) {
  // O_NONBLOCK: nothing there may make the log-in wait.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string read(kMostBytes, '\0');
    std::size_t size = 0;
    ssize_t got = 0;
    while (size < read.size() && (got = ::read(fd, &read[size], read.size() - size)) > 0) size += got;
    if (got >= 0) bytes = read.substr(0, size);
  }
  ::close(fd);
  return bytes;
}

bool IsRoot(const char* user) {
  try {
    const std::optional<uid_t> uid = UidOf(user);
    return uid && *uid == 0;
  } catch (const Error&) {
    return false;  // not known to be root: the status decides
  }
}

int Check(pam_handle_t* handle) {
  const char* user = nullptr;
  if (pam_get_user(handle, &user, nullptr) != PAM_SUCCESS || !user || !*user) return PAM_IGNORE;
  if (IsRoot(user)) return PAM_IGNORE;
  const std::string status = std::string(kLinuxPublicFolder) + "/" + kLinuxPublicNames.status + "-" + AccountFileTag(user);
  // UTC alone: the guard's status says when its day ends. A local date
  // here would be in the caller's zone, and su's caller sets TZ.
  const LoginVerdict verdict = CheckLogin(ReadStatus(status), user, ::time(nullptr));
  if (!verdict.refused) return PAM_IGNORE;
  // The program's conversation may show nothing; the refusal holds anyway.
  pam_error(handle, "%s", verdict.message.c_str());
  return PAM_PERM_DENIED;
}

}  // namespace
}  // namespace daylimit

extern "C" {

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int, int, const char**) {
  try {
    return daylimit::Check(handle);
  } catch (...) {
    // Out of memory and the like: never a lock-out.
    return PAM_IGNORE;
  }
}

}
