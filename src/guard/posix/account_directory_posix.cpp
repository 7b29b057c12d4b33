#include "guard/posix/account_directory_posix.h"

#include <pwd.h>

#include <algorithm>

#include "guard/posix/user_names_posix.h"

namespace daylimit {

std::vector<std::string> PeoplesAccountNames() {
  // Debian's first uid for people, and nobody's.
  constexpr uid_t kFirstPerson = 1000;
  constexpr uid_t kNobody = 65534;
  std::vector<std::string> names;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    if (entry->pw_name && entry->pw_uid >= kFirstPerson && entry->pw_uid != kNobody) names.push_back(entry->pw_name);
  }
  ::endpwent();
  std::sort(names.begin(), names.end());
  return names;
}

AccountDirectory PosixAccountDirectory() {
  return {[](const std::string& name) -> std::optional<std::string> {
            const std::optional<uid_t> uid = UidOf(name);
            if (!uid) return std::nullopt;
            return std::to_string(*uid);
          },
          PeoplesAccountNames};
}

}  // namespace daylimit
