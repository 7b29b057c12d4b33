// Where an account's own files lie: beside the computer's, each name with
// the account's tag before its extension ("record-anna.txt",
// "/run/daylimit/status-anna"), so the folders, their modes and their
// owners are the computer's.
#pragma once

#include <string>

#include "guard/files/guard_paths.h"

namespace daylimit {

// The account's name as a file name may hold it: letters, digits, "_" and
// "-" as they are; every other byte (a blank, a dot, a slash, any non-ASCII
// letter) as "%XX", so that no name reaches outside the folder.
std::string AccountFileTag(const std::string& account);

// The account's record, grant, history, status and notice; the parent's
// conf.dat and rules and the rules in force are the computer's.
GuardPaths AccountPaths(const GuardPaths& computer, const std::string& account);

}  // namespace daylimit
