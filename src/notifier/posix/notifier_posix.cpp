// daylimit-notify: the guard's warnings in one user's session on Linux.
//
// The guard runs as root in its sandbox and cannot reach a session; it
// publishes its status and, at each warning, a notice in /run/daylimit.
// This program, started with every graphical session (XDG autostart) or
// text log-in (/etc/profile.d, --terminal), waits for the notice file to be
// written (inotify: it sleeps until then), and shows each notice as a
// desktop notification over the session bus (the last one critical, so it
// stays on screen) or as a message on the terminal. At its start it tells
// the minutes left when fewer than 15 remain. Its own user's account, when
// the parent's rules limit it, has a notice of its own beside the
// computer's (notice-TAG): its warnings, its end and a refused log-in are
// shown the same way. Ending it loses only the warnings, never the limit.
// A warning carries two actions, "再要 15 分钟" / "Ask for 15 more minutes"
// and 30: the one the child clicks asks the guard over its asking channel
// (ask.sock, which knows him by his uid), and the guard's reply is shown.
// No toolkit: libdbus and the C library.
//
//   daylimit-notify [--terminal] [--folder DIR]
#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "guard/cli/ask_channel.h"
#include "guard/files/account_paths.h"
#include "guard/files/guard_paths.h"
#include "guard/files/guard_status.h"
#include "guard/posix/user_names_posix.h"
#include "guard/engine/notice_choice.h"
#include "guard/engine/warning_schedule.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

constexpr const char* kUsage = "usage: daylimit-notify [--terminal] [--folder DIR]\n";
// How long a notification service may take to answer.
constexpr int kBusAnswerMilliseconds = 5000;

// The whole of a small published file; no value when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  ssize_t got = 0;
  while (bytes.size() < 64 * 1024 && (got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return bytes;
}

// The bytes of a published file; throws when it cannot be read.
std::string Published(const std::string& name) {
  std::optional<std::string> bytes = ReadWhole(name);
  if (!bytes) throw Error("cannot read " + name);
  return std::move(*bytes);
}

// What the guard published, or nothing when it cannot be read.
std::optional<GuardStatus> PublishedStatus(const std::string& name) {
  try {
    return ReadGuardStatus([&] { return Published(name); });
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<GuardNotice> PublishedNotice(const std::string& name) {
  try {
    return ReadGuardNotice([&] { return Published(name); });
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The session's language, as the C library would choose it.
bool SessionIsChinese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::strncmp(value, "zh", 2) == 0;
  }
  return false;
}

// The actions a warning offers: the key the service hands back, the
// amount asked, and the button's words.
struct AskAction {
  const char* key;
  const char* amount;
  const char* chinese;
  const char* english;
};
constexpr AskAction kAskActions[] = {
    {"ask-15m", "15m", "再要 15 分钟", "Ask for 15 more minutes"},
    {"ask-30m", "30m", "再要 30 分钟", "Ask for 30 more minutes"},
};

// A warning before or at the end may be answered with an ask; the parent's
// answer, a refused log-in and anything newer than this program are not.
bool OffersAsking(const std::optional<GuardNotice>& notice) {
  return notice && (notice->kind.empty() || notice->kind == kNoticeEnd);
}

// Where notices are shown: the session bus's notification service, or the
// terminal of a text log-in.
class Shower {
 public:
  virtual ~Shower() = default;
  virtual int fd() const = 0;
  // The fd's events seen (none: only what came in meanwhile): false when
  // the session is over. asks: the amounts of the actions clicked.
  virtual bool Serve(short revents, std::vector<std::string>& asks) = 0;
  // asking: with the actions that ask for more time, where they can be shown.
  virtual void Show(const NoticeToShow& notice, bool asking) = 0;
};

class DesktopShower : public Shower {
 public:
  DesktopShower() {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus_) {
      const std::string why = error.message ? error.message : "no session bus";
      dbus_error_free(&error);
      throw Error("cannot reach the session bus: " + why);
    }
    // The end of the session ends this program through Serve, not exit().
    dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    if (!dbus_connection_get_unix_fd(bus_, &fd_)) throw Error("the session bus has no socket");
    // The actions clicked: a service may send them to this connection or
    // to every one.
    dbus_bus_add_match(bus_, "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'",
                       &error);
    if (dbus_error_is_set(&error)) {
      std::fprintf(stderr, "daylimit-notify: no actions: %s\n", error.message);
      dbus_error_free(&error);
    }
  }
  ~DesktopShower() override { dbus_connection_unref(bus_); }

  int fd() const override { return fd_; }

  bool Serve(short, std::vector<std::string>& asks) override {
    dbus_connection_read_write(bus_, 0);
    while (DBusMessage* message = dbus_connection_pop_message(bus_)) {
      dbus_uint32_t id = 0;
      const char* key = nullptr;
      // Only a warning's own actions, on the notice shown last with them.
      if (dbus_message_is_signal(message, "org.freedesktop.Notifications", "ActionInvoked") &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
          id != 0 && id == asking_id_) {
        for (const AskAction& action : kAskActions) {
          if (std::strcmp(key, action.key) == 0) {
            asks.push_back(action.amount);
            asking_id_ = 0;  // one ask a warning, however often it is clicked
          }
        }
      }
      dbus_message_unref(message);
    }
    return dbus_connection_get_is_connected(bus_);
  }

  // org.freedesktop.Notifications.Notify, replacing this session's last
  // notice so that only the newest stays.
  void Show(const NoticeToShow& notice, bool asking) override {
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
    if (!call) throw std::bad_alloc();
    const char* app = "daylimit";
    const char* icon = notice.last ? "dialog-warning" : "dialog-information";
    const char* title = notice.title.c_str();
    const char* body = notice.text.c_str();
    const dbus_int32_t expire = notice.last ? 0 : -1;  // 0: until closed
    const unsigned char urgency = notice.last ? 2 : 1;  // critical, normal

    DBusMessageIter arguments, actions, hints, entry, variant;
    dbus_message_iter_init_append(call, &arguments);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &last_id_);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &title);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &body);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &actions);
    if (asking) {
      for (const AskAction& action : kAskActions) {
        const char* words = chinese_ ? action.chinese : action.english;
        dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &action.key);
        dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &words);
      }
    }
    dbus_message_iter_close_container(&arguments, &actions);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &hints);
    dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "urgency";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "y", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BYTE, &urgency);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&hints, &entry);
    dbus_message_iter_close_container(&arguments, &hints);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &expire);

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, call, kBusAnswerMilliseconds, &error);
    dbus_message_unref(call);
    if (!reply) {
      const std::string why = error.message ? error.message : "no answer";
      dbus_error_free(&error);
      throw Error("the notification service: " + why);
    }
    dbus_uint32_t id = 0;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) last_id_ = id;
    dbus_message_unref(reply);
    asking_id_ = asking ? last_id_ : 0;
  }

 private:
  DBusConnection* bus_ = nullptr;
  int fd_ = -1;
  const bool chinese_ = SessionIsChinese();
  dbus_uint32_t last_id_ = 0;
  dbus_uint32_t asking_id_ = 0;  // the notice whose actions ask, while they may
};

class TerminalShower : public Shower {
 public:
  TerminalShower() : fd_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw Error(std::string("no terminal: ") + std::strerror(errno));
  }
  ~TerminalShower() override { ::close(fd_); }

  // A terminal is watched only for its hang-up: the log-in is over.
  int fd() const override { return fd_; }
  bool Serve(short revents, std::vector<std::string>&) override {
    return !(revents & (POLLHUP | POLLERR | POLLNVAL));
  }

  // A terminal has no buttons: `daylimit-guard ask` asks from there.
  void Show(const NoticeToShow& notice, bool) override {
    const std::string line = std::string(notice.last ? "\a" : "") + "\r\n*** " + notice.title + ": " + notice.text +
                             " ***\r\n";
    if (::write(fd_, line.data(), line.size()) < 0) throw Error(std::string("the terminal: ") + std::strerror(errno));
  }

 private:
  const int fd_;
};

// Waits for the notice file to be written, and for it or its folder to
// appear when they are not there yet: the guard's folder in /run comes with
// its first start, and the status it rewrites every minute wakes nothing.
class NoticeWaiter {
 public:
  NoticeWaiter(std::string folder, const std::string& name)
      : folder_(std::move(folder)), notice_(folder_ + "/" + name), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) throw Error(std::string("cannot watch files: ") + std::strerror(errno));
    Arm();
  }
  ~NoticeWaiter() { ::close(fd_); }

  int fd() const { return fd_; }
  const std::string& notice() const { return notice_; }

  // Reads the events; true when the notice may have changed.
  bool Changed() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    bool rearm = false;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->wd == watch_) {
          // The guard renames a new notice over the old one: the old file
          // loses its name (IN_ATTRIB) at once, though a reader that holds
          // it open keeps it from being deleted.
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) rearm = true;
          if (level_ == Level::kNotice && (event->mask & IN_ATTRIB)) rearm = true;
          if (level_ == Level::kNotice && (event->mask & IN_CLOSE_WRITE)) changed = true;
          if (level_ != Level::kNotice && (event->mask & (IN_CREATE | IN_MOVED_TO))) rearm = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (rearm) {
      Arm();
      // A notice that came with its file is news too.
      changed = changed || level_ == Level::kNotice;
    }
    return changed;
  }

 private:
  enum class Level { kNotice, kFolder, kParent, kNone };

  void Arm() {
    if (watch_ >= 0) ::inotify_rm_watch(fd_, watch_);
    const std::string parent = folder_.substr(0, folder_.find_last_of('/') == 0 ? 1 : folder_.find_last_of('/'));
    const struct {
      Level level;
      const std::string* path;
      std::uint32_t mask;
    } levels[] = {
        {Level::kNotice, &notice_, IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF},
        {Level::kFolder, &folder_, IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR},
        {Level::kParent, &parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR},
    };
    for (const auto& candidate : levels) {
      watch_ = ::inotify_add_watch(fd_, candidate.path->c_str(), candidate.mask);
      if (watch_ >= 0) {
        level_ = candidate.level;
        return;
      }
    }
    level_ = Level::kNone;
    throw Error("cannot watch " + folder_ + " or its parent: " + std::strerror(errno));
  }

  const std::string folder_;
  const std::string notice_;
  const int fd_;
  int watch_ = -1;
  Level level_ = Level::kNone;
};

// One published notice and the status beside it: the computer's, or the
// account's.
struct Watched {
  Watched(const std::string& folder, const std::string& suffix, bool chinese)
      : waiter(folder, std::string(kLinuxPublicNames.notice) + suffix),
        status(folder + "/" + kLinuxPublicNames.status + suffix),
        watch(PublishedNotice(waiter.notice()), chinese) {}
  NoticeWaiter waiter;
  const std::string status;
  NoticeWatch watch;
};

void Tell(Shower& shower, const std::optional<NoticeToShow>& notice, bool asking) {
  if (!notice) return;
  try {
    shower.Show(*notice, asking);
  } catch (const Error& error) {
    // Logged and left: the next notice may reach a service that is back.
    std::fprintf(stderr, "daylimit-notify: %s\n", error.what());
  }
}

// An action clicked: the guard asked, as this session's user, and its
// reply shown ("asked for 15 min: waiting for the parent's answer", or why
// not).
void Ask(Shower& shower, const std::string& folder, const std::string& amount) {
  const bool chinese = SessionIsChinese();
  std::string words;
  try {
    words = AskTheGuard([&](const std::string& request) { return ExchangeOverAskChannel(folder, request); }, amount,
                        "", chinese)
                .words;
  } catch (const AskUnanswered& error) {
    std::fprintf(stderr, "daylimit-notify: no answer to the ask: %s\n", error.what());
    words = chinese ? "守护程序没有回答，请求没有送到" : "the guard does not answer: the request did not reach it";
  }
  Tell(shower, NoticeToShow{kNoticeTitle, words, false}, false);
}

int Run(int argc, char** argv) {
  bool terminal = false;
  std::string folder = kLinuxPublicFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--terminal") {
      terminal = true;
    } else if (option == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "daylimit-notify: unknown option %s\n%s", option.c_str(), kUsage);
      return 2;
    }
  }

  std::unique_ptr<Shower> shower;
  if (terminal) {
    shower = std::make_unique<TerminalShower>();
  } else {
    shower = std::make_unique<DesktopShower>();
  }
  // This user's account, for its own notice; none for a uid without a name.
  const std::string account = UserNameOf(::getuid());
  const bool chinese = SessionIsChinese();
  Watched computer(folder, "", chinese);
  std::unique_ptr<Watched> own;
  if (!account.empty()) own = std::make_unique<Watched>(folder, "-" + AccountFileTag(account), chinese);
  for (Watched* watched : {&computer, own.get()}) {
    if (watched) Tell(*shower, NoticeAtLogOn(PublishedStatus(watched->status), std::time(nullptr)), true);
  }

  std::vector<std::string> asks;
  for (;;) {
    // What came in while a notice was shown waits in the bus's queue, not
    // on its socket.
    if (!shower->Serve(0, asks)) return 0;
    for (const std::string& amount : asks) Ask(*shower, folder, amount);
    asks.clear();
    pollfd waits[3] = {{shower->fd(), static_cast<short>(terminal ? 0 : POLLIN), 0},
                       {computer.waiter.fd(), POLLIN, 0},
                       {own ? own->waiter.fd() : -1, POLLIN, 0}};
    if (::poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw Error(std::string("cannot wait: ") + std::strerror(errno));
    }
    if (waits[0].revents && !shower->Serve(waits[0].revents, asks)) return 0;
    for (int i = 1; i < 3; ++i) {
      Watched* watched = i == 1 ? &computer : own.get();
      if ((waits[i].revents & POLLIN) && watched->waiter.Changed()) {
        const std::optional<GuardNotice> notice = PublishedNotice(watched->waiter.notice());
        Tell(*shower, watched->watch.Read(notice), OffersAsking(notice));
      }
    }
  }
}

}  // namespace
}  // namespace daylimit

int main(int argc, char** argv) {
  try {
    return daylimit::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "daylimit-notify: %s\n", error.what());
    return 1;
  }
}
