// The guard on Linux: a root daemon that always runs in the foreground, as
// systemd wants it. Its log is standard error, which systemd puts in the
// journal; SIGTERM, SIGINT and SIGHUP save the record and end it with 0.
// Its day is the system's time zone, which only root may change here.
// Its status and notices go to /run/daylimit for every session's
// daylimit-notify to read; a change in its state folder (a parent's grant)
// wakes it at once. Beside its loop, the channel in the same run folder
// answers daylimit-web, and the asking channel every user's asks for more
// time. With a verb it answers a parent (or, ask, a child) and ends.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "guard/channel/channel_calls.h"
#include "guard/cli/ask_channel.h"
#include "guard/channel/channel_devices.h"
#include "guard/cli/command_line.h"
#include "guard/cli/guard_options.h"
#include "guard/cli/guard_program.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/verb_caller.h"
#include "guard/engine/guard.h"
#include "guard/posix/guard_host_posix.h"
#include "guard/posix/web_channel_posix.h"
#include "guard/posix/web_switch_posix.h"
#include "platform/native_system.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

// The messages' language, as the C library would choose it.
bool ChineseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::strncmp(value, "zh", 2) == 0;
  }
  return false;
}

// Where every user reads the status, and where ask.sock lies.
std::string PublicFolderOf(const GuardOptions& options) {
  return options.public_folder.empty() ? options.state_folder : options.public_folder;
}

// The web channel's socket: --channel's, else web.sock beside the status.
std::string ChannelPathOf(const GuardOptions& options) {
  return !options.channel.empty() ? options.channel : PublicFolderOf(options) + "/" + kChannelSocketName;
}

int RunVerb(const GuardOptions& options) {
  NativeSystem system(FileHolding::kNone);
  const std::unique_ptr<WebSwitch> web = MakePosixWebSwitch();
  VerbContext context{system,
                      GuardPathsOf(options, kLinuxPublicNames),
                      LocalTimeNow(),
                      ChineseLocale(),
                      {},
                      {},
                      CurrentVerbCaller(),
                      {},
                      web.get(),
                      [folder = PublicFolderOf(options)](const std::string& request) {
                        return ExchangeOverAskChannel(folder, request);
                      },
                      [channel = ChannelPathOf(options)](const std::string& request) {
                        return ExchangeOverChannel(channel, request);
                      }};
  const int code = RunGuardVerb(options, context);
  std::fputs(context.out.c_str(), stdout);
  std::fputs(context.err.c_str(), stderr);
  return code;
}

}  // namespace

int RunGuardProgram(int argc, char** argv) {
  GuardOptions defaults;
  defaults.conf_path = kLinuxConfPath;
  defaults.state_folder = kLinuxStateFolder;
  defaults.public_folder = kLinuxPublicFolder;
  GuardOptions options;
  if (const auto done = ReadGuardCommandLine(argc, argv, defaults, options)) return *done;
  // The guard makes its state folder 0700: --state-dir alone must not put
  // the status and the notice, which every user reads, in there.
  options = WithPublicFolderApart(options);
  if (!options.verb.empty()) return RunVerb(options);

  // Taken before anything else may start a program.
  const int activated = ChannelFromSystemd();
  // Blocked before any thread starts, so that every thread leaves them to
  // the loop's wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop_signals, signal_number);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  // Lines reach the journal as they are written.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  // What the guard makes is root's alone; what it publishes it opens up
  // itself.
  ::umask(077);

  NativeSystem system(FileHolding::kNone);
  const GuardPaths paths = GuardPathsOf(options, kLinuxPublicNames);
  const std::unique_ptr<GuardHost> host = MakePosixGuardHost(system, options.state_folder, paths.rules, stop_signals);

  // The channel's calls read and write through a System of their own, on
  // their own thread; a channel that cannot be made leaves the guard as it
  // was, without the page.
  NativeSystem channel_system(FileHolding::kNone);
  GuardChannelDevices devices(channel_system, paths, [] { return LocalTimeNow().utc_seconds; });
  // The children's requests, for every thread that takes or answers one,
  // over a System of the desk's own: the asking channel's thread and the
  // web channel's may reach it at once.
  NativeSystem desk_system(FileHolding::kNone);
  RequestDesk desk(desk_system, paths, CurrentVerbCaller(), LocalTimeNow);
  ChannelCalls calls(channel_system, paths, CurrentVerbCaller(), LocalTimeNow, devices, desk,
                     kChannelTakenMilliseconds);
  std::optional<PosixWebChannel> channel;
  const std::string channel_path = ChannelPathOf(options);
  const auto answer = [&](const std::string& request) { return calls.Answer(request); };
  try {
    if (options.channel.empty() && activated >= 0) {
      channel.emplace(activated, kWebAccountName, answer, *host);
    } else {
      channel.emplace(channel_path, kWebAccountName, answer, *host);
    }
  } catch (const Error& error) {
    host->Failure("no channel for daylimit-web: " + std::string(error.what()));
  }
  // The asking channel, every user's: the guard makes it itself, root's and
  // 0666, in the run folder (no socket unit: systemd would have to give it
  // to everyone before the guard could check anyone). A thread of its own,
  // so that a child's flood of asks never holds up the parent's page.
  std::optional<PosixWebChannel> asking;
  try {
    asking.emplace(
        PublicFolderOf(options) + "/" + kAskSocketName,
        [&](const std::string& request, const std::string& asker) { return calls.AnswerAsker(request, asker); },
        *host);
  } catch (const Error& error) {
    host->Failure("no asking channel: " + std::string(error.what()));
  }

  Guard guard(system, *host, paths);
  guard.TellAnswersFrom([&desk] { return desk.TakeAnswersToTell(); });
  const int code = guard.Run();
  asking.reset();
  channel.reset();
  return code;
}

}  // namespace daylimit
