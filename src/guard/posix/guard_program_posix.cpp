// The guard on Linux: a root daemon that always runs in the foreground, as
// systemd wants it. Its log is standard error, which systemd puts in the
// journal; SIGTERM, SIGINT and SIGHUP save the record and end it with 0.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "guard/guard.h"
#include "guard/guard_options.h"
#include "guard/guard_program.h"
#include "guard/state_folder_system.h"
#include "platform/native_system.h"
#include "platform/posix/errno_codes.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

constexpr const char* kDefaultConfPath = "/etc/daylimit/conf.dat";
constexpr const char* kDefaultStateFolder = "/var/lib/daylimit";

class PosixGuardHost : public GuardHost {
 public:
  PosixGuardHost(std::string state_folder, const sigset_t& stop_signals)
      : state_folder_(std::move(state_folder)),
        stop_signals_(stop_signals),
        // The journal reads a leading <N> as the line's priority.
        to_journal_(std::getenv("JOURNAL_STREAM") != nullptr) {}

  void Info(const std::string& line) override { Write("<6>", line); }
  void Failure(const std::string& line) override { Write("<3>", line); }

  void MakeStateFolder() override {
    if (::mkdir(state_folder_.c_str(), 0755) != 0 && errno != EEXIST) throw IoError(IoCodeFromErrno(errno));
  }

  bool WaitForStop(std::uint32_t milliseconds) override {
    const timespec timeout{static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
    // The stop signals are blocked and taken here, so nothing of the guard
    // runs in a signal handler.
    const int got = ::sigtimedwait(&stop_signals_, nullptr, &timeout);
    return got > 0;
  }

 private:
  void Write(const char* priority, const std::string& line) {
    std::fprintf(stderr, "%s%s\n", to_journal_ ? priority : "daylimit-guard: ", line.c_str());
  }

  const std::string state_folder_;
  const sigset_t stop_signals_;
  const bool to_journal_;
};

}  // namespace

int RunGuardProgram(int argc, char** argv) {
  GuardOptions options;
  if (const auto done = ReadGuardCommandLine(argc, argv, {kDefaultConfPath, kDefaultStateFolder}, options)) return *done;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop_signals, signal_number);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  // Lines reach the journal as they are written.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);

  NativeSystem native;
  const std::string record_path = options.state_folder + "/" + kRecordFileName;
  StateFolderSystem system(native, record_path);
  PosixGuardHost host(options.state_folder, stop_signals);
  Guard guard(system, host, options.conf_path, record_path);
  guard.Run();
  return 0;
}

}  // namespace daylimit
