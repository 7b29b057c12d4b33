#include "guard/posix/sessions_logind_posix.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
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

std::vector<UserSession> LogindSessions::List() {
  asked_ = true;
  std::vector<UserSession> sessions;
  if (!LogindRuns()) return sessions;
  const Libsystemd& sd = Library();
  char** ids = nullptr;
  const int count = sd.get_sessions(&ids);
  if (count < 0) throw Error("cannot list logind's sessions: " + SystemText(count));
  for (int i = 0; i < count; ++i) {
    const OwnedText id = Owned(ids[i]);
    char* text = nullptr;
    // A session that ended between the list and the look is simply gone.
    if (sd.session_get_class(id.get(), &text) < 0) continue;
    const OwnedText session_class = Owned(text);
    if (std::strcmp(session_class.get(), "user") != 0) continue;
    if (sd.session_get_state(id.get(), &text) < 0) continue;
    const OwnedText state = Owned(text);
    if (std::strcmp(state.get(), "closing") == 0) continue;
    uid_t uid = 0;
    if (sd.session_get_uid(id.get(), &uid) < 0) continue;
    UserSession session;
    session.id = id.get();
    session.account = UserName(uid);
    if (sd.session_get_seat(id.get(), &text) >= 0) {
      session.on_seat = text && *text;
      std::free(text);
    }
    session.active = sd.session_is_active(id.get()) > 0;
    // The lock and idle hints are the owner's to set: never read.
    sessions.push_back(std::move(session));
  }
  std::free(ids);
  return sessions;
}

void LogindSessions::EndUser(const std::string& account) {
  const std::optional<uid_t> uid = UidOf(account);
  if (!uid) throw Error("cannot end the sessions of " + account + ": no such account");
  // Root's end would be the parent's and the system's own.
  if (*uid == 0) throw Error("the sessions of " + account + " are root's: never ended");

  const Libsystemd& sd = Library();
  sd_bus* bus = nullptr;
  const int opened = sd.bus_open_system(&bus);
  if (opened < 0) throw Error("cannot reach the system bus to end the sessions of " + account + ": " + SystemText(opened));
  sd.bus_set_method_call_timeout(bus, kBusAnswerMicroseconds);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int called = sd.bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "TerminateUser", &error, nullptr, "u",
                                        static_cast<std::uint32_t>(*uid));
  const std::string why = error.message ? error.message : SystemText(called);
  sd.bus_error_free(&error);
  sd.bus_flush_close_unref(bus);
  if (called < 0) throw Error("logind did not end the sessions of " + account + ": " + why);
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
