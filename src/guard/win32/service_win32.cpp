// The service in the documented shape: ServiceMain registers a control
// handler, reports running and runs the guard until an event is set; the
// handler sets it on a stop or the system's shutdown; the last report is
// stopped. The guard itself knows nothing of services. Each change of the
// users' sessions (a log-on or off, a lock, a switch, a remote connection)
// wakes the guard, which then looks at them anew. A log-on while fewer
// than 15 minutes are left is told at once how many remain, from the status
// the guard last published, kept in memory: the handler only notes the
// session for the guard's thread, which tells it, and never opens the file,
// which any user may hold.
//
// On a computer with Modern Standby the console display's changes are
// passed to the guard's clock (screen_off_win32.h).
//
// When the guard cannot go on, the process ends without reporting stopped:
// the service manager takes that as a crash and applies the service's
// failure actions (set by the installer) at once, whereas a stop reported
// with an error restarts it only once the failure flag is in force, which
// is from the next boot after the install.
#include "guard/cli/command_line.h"
#include "guard/win32/service_win32.h"

#include <windows.h>

#include <wtsapi32.h>

#include <cstring>
#include <exception>

#include "guard/win32/guard_host_win32.h"
#include "guard/win32/published_file_win32.h"
#include "guard/win32/screen_off_win32.h"

namespace daylimit::win32 {

namespace {

// GUID_CONSOLE_DISPLAY_STATE, which MinGW's headers lack.
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

// From user32.dll, loaded only where there is Modern Standby: elsewhere the
// service keeps clear of user32 and the desktop heap it takes.
using RegisterPowerSetting = HPOWERNOTIFY(WINAPI*)(HANDLE, LPCGUID, DWORD);
using UnregisterPowerSetting = BOOL(WINAPI*)(HPOWERNOTIFY);

FARPROC User32(const char* name) {
  const HMODULE user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return user32 ? ::GetProcAddress(user32, name) : nullptr;
}

HPOWERNOTIFY RegisterForDisplay(SERVICE_STATUS_HANDLE service) {
  const auto call = reinterpret_cast<RegisterPowerSetting>(
      reinterpret_cast<void*>(User32("RegisterPowerSettingNotification")));
  return call ? call(service, &kConsoleDisplayState, DEVICE_NOTIFY_SERVICE_HANDLE) : nullptr;
}

void UnregisterForDisplay(HPOWERNOTIFY notification) {
  const auto call = reinterpret_cast<UnregisterPowerSetting>(
      reinterpret_cast<void*>(User32("UnregisterPowerSettingNotification")));
  if (call) call(notification);
}

class Service {
 public:
  Service()
      : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        sessions_changed_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    ::InitializeCriticalSection(&reporting_);
  }
  ~Service() {
    if (stop_) ::CloseHandle(stop_);
    if (sessions_changed_) ::CloseHandle(sessions_changed_);
    ::DeleteCriticalSection(&reporting_);
  }

  void Main() {
    handle_ = ::RegisterServiceCtrlHandlerExW(kServiceName, &Service::Control, this);
    if (!handle_) return;
    if (!stop_ || !sessions_changed_) ::ExitProcess(1);
    // Modern Standby's screen-off time is left out of the count.
    if (HasModernStandby()) display_ = RegisterForDisplay(handle_);
    Report(SERVICE_RUNNING);
    int exit_code = 1;
    try {
      // The options were checked before the dispatcher was started; the
      // service's own start arguments carry none.
      exit_code = RunGuardUntil(ParseGuardOptions(__argc, __argv, DefaultGuardOptions()), stop_, false,
                                &last_published_, sessions_changed_, &log_ons_, display_ ? &screen_off_ : nullptr);
    } catch (const std::exception&) {
      // Nothing to log to: the host, the log included, could not be made.
    }
    if (display_) UnregisterForDisplay(display_);
    // The guard's log has its last words by now. A stop that was asked for
    // ends as one, whatever came of it.
    if (exit_code != 0 && ::WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
      ::ExitProcess(static_cast<UINT>(exit_code));
    }
    Report(SERVICE_STOPPED, exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(exit_code));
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
        if (event == WTS_SESSION_LOGON) {
          service.log_ons_.Add(static_cast<WTSSESSION_NOTIFICATION*>(data)->dwSessionId);
        }
        ::SetEvent(service.sessions_changed_);
        return NO_ERROR;
      case SERVICE_CONTROL_POWEREVENT:
        if (event == PBT_POWERSETTINGCHANGE) {
          const auto* setting = static_cast<const POWERBROADCAST_SETTING*>(data);
          if (::IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) && setting->DataLength >= sizeof(DWORD)) {
            DWORD state = 0;
            std::memcpy(&state, setting->Data, sizeof state);
            service.screen_off_.Display(state != 0, UnbiasedMilliseconds());  // 0 off, 1 on, 2 dimmed
          }
        }
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }

  // From ServiceMain's thread and the handler's: one at a time, each with
  // its own check point.
  void Report(DWORD state, DWORD exit_code = NO_ERROR, DWORD guard_exit_code = 0) {
    ::EnterCriticalSection(&reporting_);
    status_.dwCurrentState = state;
    status_.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE | SERVICE_ACCEPT_POWEREVENT
            : 0;
    status_.dwWin32ExitCode = exit_code;
    status_.dwServiceSpecificExitCode = guard_exit_code;
    status_.dwWaitHint = state == SERVICE_STOP_PENDING ? 5000 : 0;
    ++status_.dwCheckPoint;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) status_.dwCheckPoint = 0;
    ::SetServiceStatus(handle_, &status_);
    ::LeaveCriticalSection(&reporting_);
  }

  SERVICE_STATUS_HANDLE handle_ = nullptr;
  SERVICE_STATUS status_{};
  CRITICAL_SECTION reporting_;
  HANDLE stop_;
  HANDLE sessions_changed_;  // auto-reset: the guard's wait takes it
  LastPublished last_published_;
  LogOnNotices log_ons_;
  HPOWERNOTIFY display_ = nullptr;  // the console's display, on Modern Standby only
  ScreenOffTime screen_off_;
};

void WINAPI ServiceMain(DWORD, wchar_t**) { Service().Main(); }

}  // namespace

bool RunAsService() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), &ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) != FALSE;
}

}  // namespace daylimit::win32
