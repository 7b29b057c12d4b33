// The guard's host on Linux: its log on standard error (the journal's
// priorities when systemd runs it), its stop from SIGTERM, SIGINT and SIGHUP
// read from a signalfd, a parent's grant seen through inotify on its state
// folder, its day in the system's zone, the boot's id from the kernel, the
// power-off through the shutdown tool, and the status and notices published
// in /run/daylimit for every session's daylimit-notify.
#pragma once

#include <signal.h>

#include <memory>
#include <string>

#include "guard/engine/guard_host.h"
#include "usage/system.h"

namespace daylimit {

// The stop signals must be blocked in every thread before it is made.
// A change of grant.txt in the state folder, or of the rules file, ends a
// wait at once.
std::unique_ptr<GuardHost> MakePosixGuardHost(System& system, std::string state_folder, std::string rules_path,
                                              const sigset_t& stop_signals);

// Now in the system's zone, as the guard and its verbs see it.
GuardTime LocalTimeNow();

}  // namespace daylimit
