// Accounts by name and by uid, from the system's user database (NSS).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace daylimit {

// The account's name of a uid; empty when the uid has none.
std::string UserNameOf(uid_t uid);

// The uid of an account; none when there is no such account. Throws Error
// when the database cannot be asked.
std::optional<uid_t> UidOf(const std::string& name);

}  // namespace daylimit
