// The real request: InitiateShutdownW, which tells the system itself rather
// than starting shutdown.exe, whose result nobody sees, from a file that
// users may open; and AbortSystemShutdownW, which calls off any pending
// shutdown, the guard's own or one a user scheduled.
#include "guard/win32/power_off_request_win32.h"

#include <windows.h>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

// SYSTEM holds the privilege, but it is off until asked for. The error
// code; NO_ERROR once it is on.
DWORD EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return ::GetLastError();
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool adjusted = ::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                        ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // After a success: ERROR_NOT_ALL_ASSIGNED when the token lacks it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  return adjusted || error != NO_ERROR ? error : ERROR_PRIVILEGE_NOT_HELD;
}

}  // namespace

std::uint32_t InitiatePowerOff(const PowerOffRequest& request) {
  if (const DWORD error = EnableShutdownPrivilege()) return error;
  // Every session's programs are closed at the end, or a user logged on
  // elsewhere refuses the request (ERROR_SHUTDOWN_USERS_LOGGED_ON). The
  // forced request overrides the grace period a user's setting may add and
  // leaves nothing to abort.
  DWORD flags = SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF;
  if (request.forced) flags |= SHUTDOWN_GRACE_OVERRIDE;
  WideText warning = WideFromUtf8(request.warning);
  return ::InitiateShutdownW(nullptr, request.warning.empty() ? nullptr : warning.data(), request.grace_seconds,
                             flags, SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED);
}

std::uint32_t AbortPendingShutdown() {
  if (const DWORD error = EnableShutdownPrivilege()) return error;
  return ::AbortSystemShutdownW(nullptr) ? NO_ERROR : ::GetLastError();
}

void CancelPowerOff() {
  if (const std::uint32_t error = AbortPendingShutdown()) throw Error(SystemErrorText(error));
}

}  // namespace daylimit::win32
