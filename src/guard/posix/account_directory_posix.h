// The computer's accounts as the guard and the verbs ask for them on
// Linux, from the system's user database (NSS): an account's identity is
// its uid.
#pragma once

#include <string>
#include <vector>

#include "guard/engine/account_names.h"

namespace daylimit {

// The names of the people's accounts (uids from 1000, nobody's left out),
// sorted, for the near match of a name the computer does not have.
std::vector<std::string> PeoplesAccountNames();

AccountDirectory PosixAccountDirectory();

}  // namespace daylimit
