// The guard on Linux: a root daemon that always runs in the foreground, as
// systemd wants it. Its log is standard error, which systemd puts in the
// journal; SIGTERM, SIGINT and SIGHUP save the record and end it with 0.
// Its day is the system's time zone, which only root may change here.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "guard/guard.h"
#include "guard/guard_options.h"
#include "guard/guard_program.h"
#include "guard/first_line_reader.h"
#include "guard/posix/power_off_posix.h"
#include "platform/native_system.h"
#include "platform/posix/errno_codes.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

constexpr const char* kDefaultConfPath = "/etc/daylimit/conf.dat";
constexpr const char* kDefaultStateFolder = "/var/lib/daylimit";
constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";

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

  GuardTime LocalTime() override {
    const std::time_t now = std::time(nullptr);
    // NOTE: localtime, not localtime_r: only it looks again at
    // /etc/localtime, so a zone the administrator changes counts without a
    // restart. Only this thread asks.
    const std::tm local = *std::localtime(&now);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday},
            local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59)};
  }

  std::string BootId() override {
    const int fd = ::open(kBootIdPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char text[64] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::string id(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }

  void RequestPowerOff(const PowerOffRequest& request) override { RequestPowerOffWithTool(request); }

  std::optional<std::string> ReadFirstLineWithin(const std::string& name, std::uint32_t wait_milliseconds) override {
    return read_.ReadWithin(name, wait_milliseconds);
  }

 private:
  void Write(const char* priority, const std::string& line) {
    std::fprintf(stderr, "%s%s\n", to_journal_ ? priority : "daylimit-guard: ", line.c_str());
  }

  const std::string state_folder_;
  const sigset_t stop_signals_;
  const bool to_journal_;
  FirstLineReader read_;
};

}  // namespace

int RunGuardProgram(int argc, char** argv) {
  GuardOptions options;
  if (const auto done = ReadGuardCommandLine(argc, argv, {kDefaultConfPath, kDefaultStateFolder}, options)) return *done;

  // Blocked before any thread starts, so that every thread leaves them to
  // the loop's wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop_signals, signal_number);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  // Lines reach the journal as they are written.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);

  NativeSystem system;
  PosixGuardHost host(options.state_folder, stop_signals);
  Guard guard(system, host, options.conf_path, options.state_folder + "/" + kRecordFileName);
  return guard.Run();
}

}  // namespace daylimit
