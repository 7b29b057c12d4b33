// What of an account runs outside its sessions (a scheduled task it made,
// a program it started as a service's or another user's): ended at its end
// with its sessions. The product's finds them by the account's SID in the
// system's list of processes (account_processes_win32.cpp), the tests'
// build's in a table beside the exe (account_processes_recording_win32.cpp).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "guard/engine/session_use.h"

namespace daylimit::win32 {

struct ProcessesEnded {
  std::uint32_t ended = 0;
  std::string failure;  // the first one that could not be ended; empty if none
};

// Ends every process of the account whose session is not one of sessions
// (the account's own, which their log-off ends). Throws Error with the
// system's text when the processes cannot be listed or the account has no
// SID.
ProcessesEnded EndProcessesOutside(const std::string& account, const std::set<std::uint32_t>& sessions);

// The name of the person's account a process runs as (a local, domain or
// Azure AD user); empty for SYSTEM, a service's account and the accounts
// each session has of its own (the window manager's, the font driver's).
// The product's build only; process is a HANDLE.
std::string PersonOfProcess(void* process);

// The names of the people's accounts with a process outside their own
// sessions among sessions (a scheduled task in session 0, a program run as
// one of them in another's session). Throws Error with the system's text
// when the processes cannot be listed.
std::vector<std::string> AccountsRunningOutside(const std::vector<UserSession>& sessions);

}  // namespace daylimit::win32
