// Asks the system to power off in one minute with the warning.
//
// The tool's absolute path is fixed when the program is built, so nothing in
// the environment can change what runs; this file is compiled into each
// program with its own path (tests and demos point it at a stand-in).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/native_system.h"

#ifndef DAYLIMIT_SHUTDOWN_TOOL
#error "DAYLIMIT_SHUTDOWN_TOOL must name the shutdown tool's absolute path"
#endif

namespace daylimit {

void NativeSystem::RequestShutdown(void* /*owner_window*/, const std::string& warning) {
  std::string tool = DAYLIMIT_SHUTDOWN_TOOL;
  std::string power_off = "-P";
  std::string in_one_minute = "+1";
  std::string message = warning;
  std::vector<char*> argv = {tool.data(), power_off.data(), in_one_minute.data(), message.data(),
                             nullptr};
  // Started without a shell and not waited for: the middle child exits at
  // once so the tool is adopted by init and never lingers as a zombie here.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) {
      // A daemon that waits for its stop signals blocks them; the tool must
      // not inherit that.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace daylimit
