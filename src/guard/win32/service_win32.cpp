// The service in the documented shape: ServiceMain registers a control
// handler, reports running and runs the guard until an event is set; the
// handler sets it on a stop or the system's shutdown; the last report is
// stopped, with the guard's exit code when it could not go on, so that the
// service's failure actions (set by the installer, failure flag on) start
// it again. The guard itself knows nothing of services. A log-on while
// fewer than 15 minutes are left is told at once how many remain, from the
// status the guard publishes.
#include "guard/win32/service_win32.h"

#include <windows.h>

#include <cstdlib>
#include <exception>

#include <wtsapi32.h>

#include <optional>

#include "guard/sealed_file.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/guard_host_win32.h"
#include "guard/win32/power_off_request_win32.h"
#include "notifier/notice_choice.h"
#include "platform/native_system.h"

namespace daylimit::win32 {

namespace {

class Service {
 public:
  Service() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  }
  ~Service() {
    if (stop_) ::CloseHandle(stop_);
  }

  void Main() {
    handle_ = ::RegisterServiceCtrlHandlerExW(kServiceName, &Service::Control, this);
    if (!handle_) return;
    if (!stop_) {
      Report(SERVICE_STOPPED, ::GetLastError());
      return;
    }
    Report(SERVICE_RUNNING);
    int exit_code = 1;
    try {
      // The options were checked before the dispatcher was started; the
      // service's own start arguments carry none.
      exit_code = RunGuardUntil(ParseGuardOptions(__argc, __argv, DefaultGuardOptions()), stop_, false);
    } catch (const std::exception&) {
      // Nothing to log to: the host, the log included, could not be made.
    }
    Report(SERVICE_STOPPED, exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR,
           static_cast<DWORD>(exit_code));
  }

 private:
  static DWORD WINAPI Control(DWORD control, DWORD event, void* data, void* context) {
    auto& service = *static_cast<Service*>(context);
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
        service.Report(SERVICE_STOP_PENDING);
        ::SetEvent(service.stop_);
        return NO_ERROR;
      case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
      case SERVICE_CONTROL_SESSIONCHANGE:
        if (event == WTS_SESSION_LOGON) service.TellNewSession(static_cast<WTSSESSION_NOTIFICATION*>(data)->dwSessionId);
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }

  // Never fails the handler: the status may be missing or half written, the
  // session gone.
  void TellNewSession(DWORD session) {
    try {
      NativeSystem system;
      const GuardPaths paths = GuardPathsOf(ParseGuardOptions(__argc, __argv, DefaultGuardOptions()), kPublicNames);
      std::optional<GuardStatus> status;
      for (int attempt = 0; attempt < 5 && !status; ++attempt) {
        status = ParseGuardStatus(ReadSmallFile(system, paths.status));
      }
      if (const std::optional<NoticeToShow> notice = NoticeAtLogOn(status, UtcSecondsNow())) {
        SendSessionMessage(notice->title, notice->text, notice->last ? 60 : 120, session);
      }
    } catch (const std::exception&) {
    }
  }

  void Report(DWORD state, DWORD exit_code = NO_ERROR, DWORD guard_exit_code = 0) {
    status_.dwCurrentState = state;
    status_.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
    status_.dwWin32ExitCode = exit_code;
    status_.dwServiceSpecificExitCode = guard_exit_code;
    status_.dwWaitHint = state == SERVICE_STOP_PENDING ? 5000 : 0;
    ++status_.dwCheckPoint;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) status_.dwCheckPoint = 0;
    ::SetServiceStatus(handle_, &status_);
  }

  SERVICE_STATUS_HANDLE handle_ = nullptr;
  SERVICE_STATUS status_{};
  HANDLE stop_;
};

void WINAPI ServiceMain(DWORD, wchar_t**) { Service().Main(); }

}  // namespace

bool RunAsService() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), &ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) != FALSE;
}

}  // namespace daylimit::win32
