// Windows' accounts by their SID. LookupAccountNameW takes a name in any
// case, with or without its computer's or domain's name ("PC\anna"), and a
// Microsoft account by its local name (the one `whoami` shows) as well as
// by "MicrosoftAccount\address": every spelling of one account gives its
// one SID, so the rules, the sessions and the verbs match by that.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guard/engine/account_names.h"

namespace daylimit::win32 {

// "S-1-5-21-..." for a user account of that name; none when there is no
// such user (a group's name is none too). Throws Error with the system's
// text when the look-up fails otherwise.
std::optional<std::string> AccountSidOf(const std::string& name);

// The names of the computer's own user accounts that may log on (not
// disabled), for the near match of a name it does not have. Throws Error.
std::vector<std::string> LocalAccountNames();

AccountDirectory Win32AccountDirectory();

// What the guard and the verbs compare accounts by: the SID of a name the
// system knows, else the name in upper case (AccountNameKey), so that an
// unknown name still matches its own spellings. Each name is looked up
// again at most once a minute.
std::string AccountKeyWin32(const std::string& name);

}  // namespace daylimit::win32
