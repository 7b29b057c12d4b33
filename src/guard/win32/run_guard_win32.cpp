// The guard over the plain System (less Modern Standby's screen-off time,
// when the service tells it) with record.txt named by its full path in the
// state folder, on the Windows host.
#include <optional>

#include "guard/channel/channel_calls.h"
#include "guard/channel/channel_devices.h"
#include "guard/cli/verb_caller.h"
#include "guard/engine/guard.h"
#include "guard/time/zone_rules.h"
#include "guard/win32/ask_pipe_win32.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/web_channel_win32.h"
#include "guard/win32/zone_win32.h"
#include "platform/native_system.h"
#include "web/link/channel_protocol.h"
#include "guard/win32/guard_host_win32.h"
#include "guard/win32/screen_off_win32.h"
#include "guard/win32/session_questions_win32.h"
#include "usage/usage_state.h"

namespace daylimit::win32 {

namespace {

// The channel's reads of the zone say nothing: the loop's own say it once.
class QuietLog : public GuardLog {
 public:
  void Info(const std::string&) override {}
  void Failure(const std::string&) override {}
};

}  // namespace

int RunGuardUntil(const GuardOptions& options, HANDLE stop, bool to_console, LastPublished* last_published,
                  HANDLE sessions_changed, LogOnNotices* log_ons, const ScreenOffTime* screen_off) {
  GuardHostWin32 host(options.state_folder, stop, to_console, last_published, sessions_changed);
  try {
    GuardSystemWin32 system(screen_off);
    const GuardPaths paths = GuardPathsOf(options, kPublicNames);
    host.WatchRules(paths.rules);
    if (log_ons) host.AnswerLogOns(*log_ons, paths.status);

    // The channel's calls read and write through a System of their own, on
    // their own thread; a channel that cannot be made leaves the guard as
    // it was, without the page.
    NativeSystem channel_system;
    QuietLog quiet;
    const auto now = [&quiet] { return GuardTimeAt(GuardZoneRules(quiet), UtcSecondsNow()); };
    GuardChannelDevices devices(channel_system, paths, [] { return UtcSecondsNow(); });
    // The children's requests, for every thread that takes or answers one,
    // over a System of the desk's own: the asking pipe's thread, the
    // warnings' message boxes and the web channel's may reach it at once.
    NativeSystem desk_system;
    RequestDesk desk(desk_system, paths, CurrentVerbCaller(), now);
    ChannelCalls calls(channel_system, paths, CurrentVerbCaller(), now, devices, desk, kChannelTakenMilliseconds);
    std::optional<WebChannelWin32> channel;
    try {
      channel.emplace(options.channel.empty() ? kChannelPipeName : options.channel, kWebAccountName,
                      [&](const std::string& request) { return calls.Answer(request); }, host);
    } catch (const Error& error) {
      host.Failure("no channel for daylimit-web: " + std::string(error.what()));
    }
    // The children's asks: the pipe every user may open, and the warnings'
    // boxes. Without the pipe they still ask from the boxes.
    std::optional<AskChannelWin32> asking;
    try {
      asking.emplace(kAskPipeName,
                     [&](const std::string& request, const std::string& asker) {
                       return calls.AnswerAsker(request, asker);
                     },
                     host);
    } catch (const Error& error) {
      host.Failure("no asking channel: " + std::string(error.what()));
    }
    // NOTE: the warnings are Chinese, and so is what a box's Yes is told.
    SessionQuestions questions(
        [&desk](const std::string& account) { return desk.Ask(account, kAskAmount, "", true).words; }, host);
    host.AskWith(&questions);

    Guard guard(system, host, paths);
    guard.TellAnswersFrom([&desk] { return desk.TakeAnswersToTell(); });
    const int code = guard.Run();
    host.AskWith(nullptr);
    asking.reset();
    channel.reset();
    return code;
  } catch (const std::exception& error) {
    host.Failure(std::string("the guard cannot go on: ") + error.what());
    return 1;
  }
}

}  // namespace daylimit::win32
