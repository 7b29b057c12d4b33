#include "guard/posix/guard_host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "guard/engine/first_line_reader.h"
#include "guard/files/guard_paths.h"
#include "guard/posix/power_off_posix.h"
#include "guard/posix/account_directory_posix.h"
#include "guard/posix/processes_posix.h"
#include "guard/posix/sessions_logind_posix.h"
#include "guard/posix/user_names_posix.h"
#include "platform/posix/errno_codes.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

class PosixGuardHost : public GuardHost {
 public:
  PosixGuardHost(System& system, std::string state_folder, std::string rules_path, const sigset_t& stop_signals)
      : system_(system),
        state_folder_(std::move(state_folder)),
        rules_path_(std::move(rules_path)),
        stop_signals_(::signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK)),
        changes_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        // The journal reads a leading <N> as the line's priority.
        to_journal_(std::getenv("JOURNAL_STREAM") != nullptr) {
    if (stop_signals_ < 0) throw Error(std::string("cannot wait for signals: ") + std::strerror(errno));
  }
  ~PosixGuardHost() override {
    ::close(stop_signals_);
    if (changes_ >= 0) ::close(changes_);
  }

  void Info(const std::string& line) override { Write("<6>", line); }
  void Failure(const std::string& line) override { Write("<3>", line); }

  // Root's alone, whatever made it: a file a user can open is a file a user
  // can lock, and the parent reads it through the verbs with sudo.
  void MakeStateFolder() override {
    if (::mkdir(state_folder_.c_str(), 0700) != 0 && errno != EEXIST) throw IoError(IoCodeFromErrno(errno));
    const int folder = ::open(state_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) throw IoError(IoCodeFromErrno(errno));
    struct stat info {};
    if (::fstat(folder, &info) == 0 && (info.st_mode & 07777) != 0700) ::fchmod(folder, 0700);
    if (!modes_checked_) {
      modes_checked_ = true;
      MakeOwnFilesPrivate(folder);
    }
    ::close(folder);
  }

  // The stop signals are blocked and read here from a signalfd, so nothing
  // of the guard runs in a signal handler. The state folder is watched for
  // a grant written (closed, or renamed into place); the guard's own saves
  // there are events too, already queued when it comes to wait, so they
  // cost no wake-up: they are read and the wait goes on. A change of
  // logind's sessions ends the wait, so that the use is counted from then.
  bool WaitForStop(std::uint32_t milliseconds) override {
    WatchStateFolder();
    const std::int64_t deadline = MonotonicMilliseconds() + milliseconds;
    for (;;) {
      const std::int64_t left = deadline - MonotonicMilliseconds();
      if (left <= 0) return false;
      // A descriptor of -1 is left out by poll.
      pollfd waits[3] = {{stop_signals_, POLLIN, 0}, {changes_, POLLIN, 0}, {sessions_.ChangesFd(), POLLIN, 0}};
      const int ready = ::poll(waits, 3, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) throw Error(std::string("cannot wait: ") + std::strerror(errno));
      if (ready <= 0) continue;
      signalfd_siginfo signal{};
      if ((waits[0].revents & POLLIN) && ::read(stop_signals_, &signal, sizeof signal) == sizeof signal) return true;
      if (waits[2].revents & POLLIN) {
        sessions_.ChangesSeen();
        return false;
      }
      if ((waits[1].revents & POLLIN) && GrantChanged()) return false;
    }
  }

  GuardTime LocalTime() override { return LocalTimeNow(); }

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
  void CancelPowerOff() override { CancelPowerOffWithTool(); }

  // logind's sessions, and for each user whose processes run outside his
  // own sessions one more entry that stands for them: never his use, but
  // what keeps him there to be ended at his end.
  std::vector<UserSession> Sessions() override {
    std::vector<UserSession> sessions = sessions_.List();
    for (const uid_t uid : UidsRunningOutsideTheirSessions(sessions_.ScopesOfList())) {
      UserSession outside;
      const std::string name = UserNameOf(uid);
      outside.id = "processes-" + std::to_string(uid);
      outside.account = name.empty() ? std::to_string(uid) : name;
      outside.outside = true;
      sessions.push_back(std::move(outside));
    }
    return sessions;
  }

  // Nothing of the account outlives its end: logind's end of its sessions
  // and its user manager, then every process of its uid wherever it runs
  // (atd's and cron's jobs, a shell in someone else's session). The sweep
  // is made even when logind could not be asked.
  void EndSessions(const std::string& account) override {
    const std::optional<uid_t> uid = UidOf(account);
    if (!uid) throw Error("cannot end the sessions of " + account + ": no such account");
    std::string failure;
    try {
      sessions_.EndUser(*uid, account);
    } catch (const Error& error) {
      failure = error.what();
    }
    KillEveryProcessOf(*uid);
    if (!failure.empty()) throw Error(failure);
  }
  std::optional<std::string> FindAccount(const std::string& name) override {
    return PosixAccountDirectory().find(name);
  }
  std::vector<std::string> AccountNames() override { return PeoplesAccountNames(); }
  // The account's notifier reads the account's published notice.
  void NotifyAccount(const std::string&, const GuardNotice&, const std::string&) override {}

  // A new file renamed over the old one: a reader holding or locking the
  // old one holds up nothing, and no reader ever sees half a write.

  void Publish(const std::string& name, const std::string& bytes) override {
    const std::string folder = name.substr(0, name.find_last_of('/'));
    if (!folder.empty()) {
      // Readable by every user from the moment it exists, past the guard's
      // own umask: a notifier that looks at it just then must not be
      // refused. No other thread of the guard makes files.
      const mode_t umask = ::umask(022);
      const int made = ::mkdir(folder.c_str(), 0755);
      const int error = errno;
      ::umask(umask);
      if (made != 0 && error != EEXIST) throw IoError(IoCodeFromErrno(error));
    }
    const std::string fresh = name + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw IoError(IoCodeFromErrno(errno));
    const bool written = ::fchmod(fd, 0644) == 0 && WriteWhole(fd, bytes);
    const int error = errno;
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), name.c_str()) != 0) {
      const int code = written ? errno : error;
      ::unlink(fresh.c_str());
      throw IoError(IoCodeFromErrno(code));
    }
  }
  // Every session's daylimit-notify shows the published notice.
  void Notify(const GuardNotice&, const std::string&) override {}

  std::optional<std::string> ReadFirstLineWithin(const std::string& name, std::uint32_t wait_milliseconds) override {
    return read_.ReadWithin(name, wait_milliseconds);
  }
  std::optional<std::string> ReadWholeWithin(const std::string& name, std::uint32_t wait_milliseconds) override {
    std::unique_ptr<FirstLineReader>& reader = whole_readers_[name];
    if (!reader) reader = std::make_unique<FirstLineReader>(true);
    return reader->ReadWithin(name, wait_milliseconds);
  }

 private:
  static bool WriteWhole(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  // The files an older guard left readable by every user become root's
  // alone; none is followed through a link.
  static void MakeOwnFilesPrivate(int folder) {
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
      if (listing >= 0) ::close(listing);
      return;
    }
    while (const dirent* entry = ::readdir(entries)) {
      const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
      ::close(fd);
    }
    ::closedir(entries);
  }

  void Write(const char* priority, const std::string& line) {
    std::fprintf(stderr, "%s%s\n", to_journal_ ? priority : "daylimit-guard: ", line.c_str());
  }

  // The watches are set once the folders exist; the guard makes its own
  // at start. The rules' folder is the parent's (/etc/daylimit).
  void WatchStateFolder() {
    if (changes_ < 0) return;
    constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
    if (state_watch_ < 0) state_watch_ = ::inotify_add_watch(changes_, state_folder_.c_str(), kChanges);
    if (rules_watch_ < 0) {
      const std::size_t slash = rules_path_.find_last_of('/');
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : rules_path_.substr(0, slash);
      rules_watch_ = ::inotify_add_watch(changes_, folder.c_str(), kChanges);
    }
  }

  // grant.txt, or an account's grant-NAME.txt.
  static bool IsGrant(const char* name) {
    const std::size_t length = std::strlen(name);
    return std::strcmp(name, kGrantFileName) == 0 ||
           (std::strncmp(name, "grant-", 6) == 0 && length > 10 && std::strcmp(name + length - 4, ".txt") == 0);
  }

  bool GrantChanged() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
      const ssize_t got = ::read(changes_, buffer, sizeof buffer);
      if (got <= 0) return changed;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const char* name = event->len > 0 ? event->name : "";
        if (event->wd == state_watch_) {
          if (event->mask & IN_IGNORED) state_watch_ = -1;  // the folder went away
          // requests.txt: the desk answered a request, which the loop tells
          // the asker at once, as it takes a grant.
          if (IsGrant(name) || std::strcmp(name, kRequestsFileName) == 0) changed = true;
        }
        if (event->wd == rules_watch_) {
          if (event->mask & IN_IGNORED) rules_watch_ = -1;
          if (std::strcmp(name, RulesName()) == 0) changed = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  System& system_;
  const std::string state_folder_;
  const std::string rules_path_;
  const int stop_signals_;
  const int changes_;
  const char* RulesName() const {
    const std::size_t slash = rules_path_.find_last_of('/');
    return rules_path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }

  int state_watch_ = -1;
  int rules_watch_ = -1;
  bool modes_checked_ = false;
  const bool to_journal_;
  FirstLineReader read_;
  // One reader a file (the rules, an account's last status at a start), so
  // that a read one file holds up leaves the others' free.
  std::map<std::string, std::unique_ptr<FirstLineReader>> whole_readers_;
  LogindSessions sessions_{*this};
};

}  // namespace

GuardTime LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  // NOTE: localtime, not localtime_r: only it looks again at
  // /etc/localtime, so a zone the administrator changes counts without a
  // restart. Only this thread asks.
  const std::tm local = *std::localtime(&now);
  // CLOCK_BOOTTIME goes on while the computer sleeps, and no one sets it.
  timespec since_boot{};
  ::clock_gettime(CLOCK_BOOTTIME, &since_boot);
  GuardTime time{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday},
                 local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59),
                 static_cast<std::int64_t>(now),
                 std::int64_t{since_boot.tv_sec} * 1000 + since_boot.tv_nsec / 1000000,
                 {}};
  time.day_switch = SwitchOfDay(time.utc_seconds, time.seconds_into_day, [](std::int64_t utc) {
    const std::time_t then = static_cast<std::time_t>(utc);
    std::tm at{};
    ::localtime_r(&then, &at);
    return static_cast<std::int64_t>(at.tm_gmtoff);
  });
  return time;
}

std::unique_ptr<GuardHost> MakePosixGuardHost(System& system, std::string state_folder, std::string rules_path,
                                              const sigset_t& stop_signals) {
  return std::make_unique<PosixGuardHost>(system, std::move(state_folder), std::move(rules_path), stop_signals);
}

}  // namespace daylimit
