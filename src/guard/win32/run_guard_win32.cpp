// The guard over the plain System (less Modern Standby's screen-off time,
// when the service tells it) with record.txt named by its full path in the
// state folder, on the Windows host.
#include "guard/engine/guard.h"
#include "guard/win32/guard_host_win32.h"
#include "guard/win32/screen_off_win32.h"
#include "usage/usage_state.h"

namespace daylimit::win32 {

int RunGuardUntil(const GuardOptions& options, HANDLE stop, bool to_console, LastPublished* last_published,
                  HANDLE sessions_changed, LogOnNotices* log_ons, const ScreenOffTime* screen_off) {
  GuardHostWin32 host(options.state_folder, stop, to_console, last_published, sessions_changed);
  try {
    GuardSystemWin32 system(screen_off);
    const GuardPaths paths = GuardPathsOf(options, kPublicNames);
    host.WatchRules(paths.rules);
    if (log_ons) host.AnswerLogOns(*log_ons, paths.status);
    Guard guard(system, host, paths);
    return guard.Run();
  } catch (const std::exception& error) {
    host.Failure(std::string("the guard cannot go on: ") + error.what());
    return 1;
  }
}

}  // namespace daylimit::win32
