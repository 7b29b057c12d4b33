// The real request: InitiateShutdownW, which tells the system itself rather
// than starting shutdown.exe, whose result nobody sees, from a file that
// users may open.
#include "guard/win32/power_off_request_win32.h"

#include <windows.h>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

[[noreturn]] void ThrowSystemError(DWORD code) { throw Error(SystemErrorText(code)); }

// SYSTEM holds the privilege, but it is off until asked for.
void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    ThrowSystemError(::GetLastError());
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool adjusted = ::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                        ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // After a success: ERROR_NOT_ALL_ASSIGNED when the token lacks it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!adjusted || error != NO_ERROR) ThrowSystemError(error);
}

}  // namespace

void RequestPowerOff(const PowerOffRequest& request) {
  EnableShutdownPrivilege();
  // Every session's programs are closed at the end, or a user logged on
  // elsewhere refuses the request (ERROR_SHUTDOWN_USERS_LOGGED_ON). The
  // forced request overrides the grace period a user's setting may add and
  // leaves nothing to abort.
  DWORD flags = SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF;
  if (request.forced) flags |= SHUTDOWN_GRACE_OVERRIDE;
  WideText warning = WideFromUtf8(request.warning);
  const DWORD result =
      ::InitiateShutdownW(nullptr, request.warning.empty() ? nullptr : warning.data(), request.grace_seconds, flags,
                          SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED);
  if (result != ERROR_SUCCESS) ThrowSystemError(result);
}

void CancelPowerOff() {
  EnableShutdownPrivilege();
  if (!::AbortSystemShutdownW(nullptr)) ThrowSystemError(::GetLastError());
}

}  // namespace daylimit::win32
