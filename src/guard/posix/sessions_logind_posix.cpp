#include "guard/posix/sessions_logind_posix.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "guard/posix/user_names_posix.h"
#include "usage/errors.h"

namespace daylimit {

// The functions the guard calls, with the types of their declarations.
struct Libsystemd {
  void* handle = nullptr;
  decltype(&sd_get_sessions) get_sessions = nullptr;
  decltype(&sd_session_get_class) session_get_class = nullptr;
  decltype(&sd_session_get_state) session_get_state = nullptr;
  decltype(&sd_session_get_uid) session_get_uid = nullptr;
  decltype(&sd_session_get_seat) session_get_seat = nullptr;
  decltype(&sd_session_is_active) session_is_active = nullptr;
  decltype(&sd_login_monitor_new) login_monitor_new = nullptr;
  decltype(&sd_login_monitor_unref) login_monitor_unref = nullptr;
  decltype(&sd_login_monitor_get_fd) login_monitor_get_fd = nullptr;
  decltype(&sd_login_monitor_flush) login_monitor_flush = nullptr;
  decltype(&sd_bus_open_system) bus_open_system = nullptr;
  decltype(&sd_bus_set_method_call_timeout) bus_set_method_call_timeout = nullptr;
  decltype(&sd_bus_call_method) bus_call_method = nullptr;
  decltype(&sd_bus_error_free) bus_error_free = nullptr;
  decltype(&sd_bus_flush_close_unref) bus_flush_close_unref = nullptr;
};

namespace {

template <typename Function>
void Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!function) throw Error(std::string("libsystemd.so.0 has no ") + name);
}

// logind makes this folder at its start; the guard may start before it.
constexpr const char* kLogindSeats = "/run/systemd/seats";
// logind answers at once; a bus that does not must not stall the guard's step.
constexpr std::uint64_t kBusAnswerMicroseconds = 5 * 1000 * 1000;

std::string SystemText(int negative_errno) { return std::strerror(-negative_errno); }

// The strings sd-login hands over are the caller's to free.
struct Freed {
  void operator()(void* memory) const { std::free(memory); }
};
using OwnedText = std::unique_ptr<char, Freed>;

OwnedText Owned(char* text) { return OwnedText(text); }

std::string UserName(uid_t uid) {
  const std::string name = UserNameOf(uid);
  // A uid with no name is no account of the rules.
  return name.empty() ? std::to_string(uid) : name;
}

}  // namespace

LogindSessions::LogindSessions(GuardLog& log) : log_(log) {}

LogindSessions::~LogindSessions() {
  if (monitor_) library_->login_monitor_unref(monitor_);
  if (library_) ::dlclose(library_->handle);
}

const Libsystemd& LogindSessions::Library() {
  if (library_) return *library_;
  // The system's own copy, by its soname: the package depends on it.
  void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Error(std::string("cannot open libsystemd: ") + ::dlerror());
  auto library = std::make_unique<Libsystemd>();
  library->handle = handle;
  try {
    Find(handle, "sd_get_sessions", library->get_sessions);
    Find(handle, "sd_session_get_class", library->session_get_class);
    Find(handle, "sd_session_get_state", library->session_get_state);
    Find(handle, "sd_session_get_uid", library->session_get_uid);
    Find(handle, "sd_session_get_seat", library->session_get_seat);
    Find(handle, "sd_session_is_active", library->session_is_active);
    Find(handle, "sd_login_monitor_new", library->login_monitor_new);
    Find(handle, "sd_login_monitor_unref", library->login_monitor_unref);
    Find(handle, "sd_login_monitor_get_fd", library->login_monitor_get_fd);
    Find(handle, "sd_login_monitor_flush", library->login_monitor_flush);
    Find(handle, "sd_bus_open_system", library->bus_open_system);
    Find(handle, "sd_bus_set_method_call_timeout", library->bus_set_method_call_timeout);
    Find(handle, "sd_bus_call_method", library->bus_call_method);
    Find(handle, "sd_bus_error_free", library->bus_error_free);
    Find(handle, "sd_bus_flush_close_unref", library->bus_flush_close_unref);
  } catch (const Error&) {
    ::dlclose(handle);
    throw;
  }
  library_ = std::move(library);
  return *library_;
}

bool LogindSessions::LogindRuns() {
  if (::access(kLogindSeats, F_OK) == 0) {
    absence_told_ = false;
    return true;
  }
  if (!absence_told_) {
    absence_told_ = true;
    log_.Info("no logind here (no /run/systemd/seats): no account's sessions are seen");
  }
  return false;
}

std::optional<UserSession> SessionOfLogind(const std::string& id, const std::string& account,
                                           const std::string& session_class, [[maybe_unused]] const std::string& state,
                                           const std::string& seat, bool active) {
  // Every state counts: a closing session holds what its log-out left
  // running, and logind may still call it the seat's active one. A
  // background session is one without a terminal (ssh with a command,
  // a service's PAM log-in): his use like any other without a seat.
  // A greeter or a lock screen is the display manager's; a user manager's
  // own session (newer logind) is not a log-in.
  const auto is = [&](const char* kind) { return session_class.rfind(kind, 0) == 0; };
  if (!is("user") && !is("background")) return std::nullopt;
  UserSession session;
  session.id = id;
  session.account = account;
  session.on_seat = !seat.empty();
  session.active = active;
  // The lock and idle hints are the owner's to set: never read.
  return session;
}

std::vector<UserSession> LogindSessions::List() {
  asked_ = true;
  scopes_.clear();
  std::vector<UserSession> sessions;
  if (!LogindRuns()) return sessions;
  const Libsystemd& sd = Library();
  char** ids = nullptr;
  const int count = sd.get_sessions(&ids);
  if (count < 0) throw Error("cannot list logind's sessions: " + SystemText(count));
  std::vector<OwnedText> owned;
  for (int i = 0; i < count; ++i) owned.push_back(Owned(ids[i]));
  std::free(ids);
  for (const OwnedText& id : owned) {
    // A session that ended between the list and the look is simply gone.
    char* text = nullptr;
    if (sd.session_get_class(id.get(), &text) < 0) continue;
    const OwnedText session_class = Owned(text);
    if (sd.session_get_state(id.get(), &text) < 0) continue;
    const OwnedText state = Owned(text);
    uid_t uid = 0;
    if (sd.session_get_uid(id.get(), &uid) < 0) continue;
    std::string seat;
    if (sd.session_get_seat(id.get(), &text) >= 0) {
      seat = text ? text : "";
      std::free(text);
    }
    const bool active = sd.session_is_active(id.get()) > 0;
    // Its processes are its own, whatever its class.
    scopes_[uid].insert("session-" + std::string(id.get()) + ".scope");
    if (std::optional<UserSession> session =
            SessionOfLogind(id.get(), UserName(uid), session_class.get(), state.get(), seat, active)) {
      sessions.push_back(std::move(*session));
    }
  }
  return sessions;
}

void LogindSessions::EndUser(uid_t uid, const std::string& account) {
  // Root's end would be the parent's and the system's own.
  if (uid == 0) throw Error("the sessions of " + account + " are root's: never ended");

  const Libsystemd& sd = Library();
  sd_bus* bus = nullptr;
  const int opened = sd.bus_open_system(&bus);
  if (opened < 0) throw Error("cannot reach the system bus to end the sessions of " + account + ": " + SystemText(opened));
  sd.bus_set_method_call_timeout(bus, kBusAnswerMicroseconds);
  std::string failure;
  const auto call = [&](const char* method, auto... arguments) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int called = sd.bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", method, &error, nullptr, arguments...);
    // A user logind does not know has no session and no user manager left.
    const bool unknown = error.name && std::strcmp(error.name, "org.freedesktop.login1.NoSuchUser") == 0;
    if (called < 0 && !unknown && failure.empty()) {
      failure = std::string("logind's ") + method + " of " + account + " failed: " +
                (error.message ? error.message : SystemText(called));
    }
    sd.bus_error_free(&error);
  };
  call("TerminateUser", "u", static_cast<std::uint32_t>(uid));
  call("KillUser", "ui", static_cast<std::uint32_t>(uid), static_cast<std::int32_t>(SIGKILL));
  sd.bus_flush_close_unref(bus);
  if (!failure.empty()) throw Error(failure);
}

int LogindSessions::ChangesFd() {
  // Quietly: the absence is told by List, for a guard that has accounts.
  if (!monitor_ && asked_ && library_ && ::access(kLogindSeats, F_OK) == 0) {
    // All of logind's categories: a switch of the seat's active session is
    // written in the seat's file, a log-in in the session's and user's.
    const int made = library_->login_monitor_new(nullptr, &monitor_);
    if (made < 0) {
      monitor_ = nullptr;
      // The guard still looks at every step, only later after a change.
      if (!monitor_failure_told_) log_.Failure("cannot watch logind's sessions: " + SystemText(made));
      monitor_failure_told_ = true;
    }
  }
  return monitor_ ? library_->login_monitor_get_fd(monitor_) : -1;
}

void LogindSessions::ChangesSeen() {
  if (monitor_) library_->login_monitor_flush(monitor_);
}

}  // namespace daylimit
