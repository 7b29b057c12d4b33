#include "guard/posix/user_names_posix.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "usage/errors.h"

namespace daylimit {

namespace {

// Room for an entry: what the system suggests, and no less than plenty,
// since entries from a directory service may be long.
std::vector<char> EntryBuffer() {
  return std::vector<char>(static_cast<std::size_t>(std::max<long>(::sysconf(_SC_GETPW_R_SIZE_MAX), 16384)));
}

}  // namespace

std::string UserNameOf(uid_t uid) {
  std::vector<char> buffer = EntryBuffer();
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  return "";
}

std::optional<uid_t> UidOf(const std::string& name) {
  std::vector<char> buffer = EntryBuffer();
  passwd entry{};
  passwd* found = nullptr;
  const int looked = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (looked != 0) throw Error("cannot look up the account " + name + ": " + std::strerror(looked));
  if (!found) return std::nullopt;
  return found->pw_uid;
}

}  // namespace daylimit
