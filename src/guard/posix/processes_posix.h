// The processes of a user that run outside his own logind sessions, and the
// sweep that ends every process of a user at his end. logind's TerminateUser
// and KillUser reach only his sessions and his user manager; a job that atd
// or cron started for him runs in their services, and a shell of his started
// with su in someone else's session runs in that session. All of them are
// found here by their uids, from /proc.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

namespace daylimit {

// Every uid but root's that has a live process outside its own sessions:
// in no scope of own_scopes[uid] ("session-5.scope"), a process's real,
// effective or saved uid all counting. Zombies are left out: they run
// nothing.
std::set<uid_t> UidsRunningOutsideTheirSessions(const std::map<uid_t, std::set<std::string>>& own_scopes);

// Sends SIGKILL to every live process whose real, effective or saved uid is
// uid, and looks again while a look finds one it has not signalled yet (a
// fork between two looks). Each process is signalled through a pidfd opened
// before its uid is read, so a pid taken over meanwhile is never signalled.
// Returns how many were signalled. Root's uid is refused. Throws Error with
// the system's text when one cannot be signalled; the others still are.
int KillEveryProcessOf(uid_t uid);

}  // namespace daylimit
