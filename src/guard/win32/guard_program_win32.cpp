// The guard on Windows: the daylimit-guard service, or with --foreground a
// console program that runs until Ctrl+C, for a parent who wants to watch it
// and for the tests; with a verb, the parent's command, which ends at once.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "guard/cli/ask_channel.h"
#include "guard/cli/command_line.h"
#include "guard/cli/guard_options.h"
#include "guard/cli/guard_program.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/verb_caller.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/dll_search_win32.h"
#include "guard/win32/guard_host_win32.h"
#include "guard/win32/service_win32.h"
#include "guard/win32/web_switch_win32.h"
#include "guard/win32/zone_win32.h"
#include "platform/native_system.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

// NOTE: the console calls its handler with no context of the program's, so
// the two events it needs live here, for the one foreground run.
struct ConsoleStop {
  HANDLE stop;
  HANDLE stopped;
};
ConsoleStop console_stop{};

BOOL WINAPI OnConsoleControl(DWORD type) {
  ::SetEvent(console_stop.stop);
  // The process ends when the handler returns from these three: wait for the
  // save first.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(console_stop.stopped, 5000);
  }
  return TRUE;
}

int RunInConsole(const GuardOptions& options) {
  console_stop = {::CreateEventW(nullptr, TRUE, FALSE, nullptr), ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!console_stop.stop || !console_stop.stopped) return 1;
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  const int exit_code = win32::RunGuardUntil(options, console_stop.stop, true);
  ::SetEvent(console_stop.stopped);
  return exit_code;
}

// A verb's notes on the zone go to standard error, as its own do.
class VerbLog : public GuardLog {
 public:
  void Info(const std::string&) override {}
  void Failure(const std::string& line) override { std::fprintf(stderr, "daylimit-guard: %s\n", line.c_str()); }
};

int RunVerb(const GuardOptions& options) {
  VerbLog log;
  NativeSystem system;
  const GuardTime now = GuardTimeAt(win32::GuardZoneRules(log), win32::UtcSecondsNow());
  const bool chinese = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE;
  const std::unique_ptr<WebSwitch> web = win32::MakeWebSwitch();
  VerbContext context{system, GuardPathsOf(options, win32::kPublicNames), now, chinese, {}, {},
                      CurrentVerbCaller(), {}, web.get()};
  context.ask = [](const std::string& request) { return ExchangeOverAskChannel("", request); };
  context.channel = [pipe = options.channel.empty() ? std::string(kChannelPipeName) : options.channel](
                        const std::string& request) { return ExchangeOverChannel(pipe, request); };
  const int code = RunGuardVerb(options, context);
  // The words are UTF-8: a console shows them as such, and is given back
  // the code page it had, which it keeps after this process ends.
  const UINT code_page = ::GetConsoleOutputCP();
  const bool switched = code_page != 0 && code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8);
  std::fputs(context.out.c_str(), stdout);
  std::fputs(context.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (switched) ::SetConsoleOutputCP(code_page);
  return code;
}

}  // namespace

int RunGuardProgram(int argc, char** argv) {
  win32::RestrictDllSearch();
  GuardOptions options;
  if (const auto done = ReadGuardCommandLine(argc, argv, win32::DefaultGuardOptions(), options)) return *done;
  if (!options.verb.empty()) return RunVerb(options);
  if (options.foreground) return RunInConsole(options);
  if (win32::RunAsService()) return 0;
  if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    std::fputs("daylimit-guard: not started by the service manager; it runs as the daylimit-guard service,\n"
               "or in the foreground with --foreground\n",
               stderr);
  }
  return 1;
}

}  // namespace daylimit
