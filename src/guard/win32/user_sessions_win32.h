// The users' sessions as the system tells them, and the log-off of one: the
// product's ask the terminal services (user_sessions_win32.cpp), the tests'
// build's read and rewrite a table in a file (sessions_recording_win32.cpp)
// and never reach the system. Which sessions are an account's, and what to
// do with the answers, is the host's (guard_host_win32.cpp), the same in both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guard/engine/account_names.h"
#include "guard/engine/session_use.h"
#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

// Every session with a user logged on; its id is the session's number.
// Throws Error with the system's text.
std::vector<UserSession> SessionsWithAUser();
// The console's session with the user logged on in it, found without the
// terminal services (which Safe Mode may not run): counted as active and
// unlocked. None while the console has no user; throws Error when it
// cannot tell.
std::optional<UserSession> ConsoleUserSession();
// The user logged on in the session now (WTSUserName); empty for none, or
// a session gone.
std::string UserOfSession(std::uint32_t session);
// Asks for the session's log-off and returns at once; the system's answer:
// 0 once it accepted it, otherwise its error code.
std::uint32_t LogOffSession(std::uint32_t session, const std::string& account);
// Whether the session's user is an administrator: a member of their group,
// under UAC's filtered token too. False when it cannot be told, so that a
// forced log-off of the standard users' sessions leaves none of them out.
bool AdministratorSession(std::uint32_t session);
// A file whose every change is a change of the sessions, for the host to
// watch as it watches the rules: the tests' table. Empty on the system,
// where the service's control handler tells of each change instead.
WideText SessionTableFile();
// The computer's accounts as the guard and the verbs look names up: the
// system's (Win32AccountDirectory). The tests' build adds the names in
// accounts.txt beside its exe, one a line: Wine has one account only.
AccountDirectory ThisComputersAccounts();

}  // namespace daylimit::win32
