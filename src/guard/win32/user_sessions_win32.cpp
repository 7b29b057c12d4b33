// The sessions from the terminal services: the console's and every remote
// one, each with the user logged on in it. Session 0 (the services') and the
// listeners have no user and are left out.
#include "guard/win32/user_sessions_win32.h"

#include <windows.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <vector>

#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/account_processes_win32.h"
#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

// WTSSessionInfoEx's answer, which MinGW's headers lack (Windows 7 on).
constexpr auto kSessionInfoEx = static_cast<WTS_INFO_CLASS>(25);
constexpr LONG kSessionStateLock = 0;
constexpr LONG kSessionStateUnlock = 1;
struct SessionInfoExLevel1 {
  ULONG SessionId;
  WTS_CONNECTSTATE_CLASS SessionState;
  LONG SessionFlags;
  WCHAR WinStationName[33];
  WCHAR UserName[21];
  WCHAR DomainName[18];
  LARGE_INTEGER LogonTime;
  LARGE_INTEGER ConnectTime;
  LARGE_INTEGER DisconnectTime;
  LARGE_INTEGER LastInputTime;
  LARGE_INTEGER CurrentTime;
  DWORD IncomingBytes;
  DWORD OutgoingBytes;
  DWORD IncomingFrames;
  DWORD OutgoingFrames;
  DWORD IncomingCompressedBytes;
  DWORD OutgoingCompressedBytes;
};
struct SessionInfoEx {
  DWORD Level;
  union {
    SessionInfoExLevel1 WTSInfoExLevel1;
  } Data;
};

// NOTE: Windows 7 and Server 2008 R2 report the lock flag the other way
// round (a known fault of theirs, kept for compatibility). A program without
// a manifest naming Windows 8.1 or later is told 6.2 from 8.1 on, which is
// still not 6.1.
bool LockFlagInverted() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 1;
  DWORDLONG condition = 0;
  condition = ::VerSetConditionMask(condition, VER_MAJORVERSION, VER_EQUAL);
  condition = ::VerSetConditionMask(condition, VER_MINORVERSION, VER_EQUAL);
  return ::VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

// Locked by the system's lock screen. Unknown (a remote session of some
// kinds, a failed query) is taken for unlocked: the session counts.
bool Locked(DWORD session, bool inverted) {
  wchar_t* buffer = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, kSessionInfoEx, &buffer, &bytes)) {
    return false;
  }
  const auto* info = reinterpret_cast<const SessionInfoEx*>(buffer);
  const bool known = bytes >= sizeof(SessionInfoEx) && info->Level == 1;
  const LONG flags = known ? info->Data.WTSInfoExLevel1.SessionFlags : -1;
  ::WTSFreeMemory(buffer);
  return flags == (inverted ? kSessionStateUnlock : kSessionStateLock);
}

}  // namespace

// The session's user; empty for none, or when the session has gone since
// the list was made.
std::string UserOfSession(std::uint32_t session) {
  wchar_t* name = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &bytes)) return {};
  std::string user = Utf8FromWide(name);
  ::WTSFreeMemory(name);
  return user;
}

std::vector<UserSession> SessionsWithAUser() {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    throw Error(SystemErrorText(::GetLastError()));
  }
  const bool inverted = LockFlagInverted();
  std::vector<UserSession> found;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD id = sessions[i].SessionId;
    UserSession session;
    session.account = UserOfSession(id);
    if (session.account.empty()) continue;
    session.id = IntegerText(static_cast<std::int32_t>(id));
    // Every WTS session is a display's: the active console, or a remote one
    // while connected; a disconnected or switched-away one is not used.
    session.on_seat = true;
    session.active = sessions[i].State == WTSActive;
    session.locked = Locked(id, inverted);
    found.push_back(session);
  }
  ::WTSFreeMemory(sessions);
  return found;
}

std::uint32_t LogOffSession(std::uint32_t session, const std::string&) {
  return ::WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, session, FALSE) ? NO_ERROR : ::GetLastError();
}

namespace {

// The name of the person's account that runs a process in the session;
// empty when none does.
std::string PersonIn(DWORD session) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw Error(SystemErrorText(::GetLastError()));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::string person;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && person.empty();
       more = ::Process32NextW(snapshot, &entry)) {
    DWORD in = 0;
    if (!::ProcessIdToSessionId(entry.th32ProcessID, &in) || in != session) continue;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    person = PersonOfProcess(process);
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return person;
}

}  // namespace

// The console's session number is the kernel's, not the terminal
// services'; its user the owner of the person's processes in it.
std::optional<UserSession> ConsoleUserSession() {
  const DWORD console = ::WTSGetActiveConsoleSessionId();
  if (console == 0xFFFFFFFFu) return std::nullopt;  // switching between sessions
  UserSession session;
  session.account = PersonIn(console);
  if (session.account.empty()) return std::nullopt;
  session.id = IntegerText(static_cast<std::int32_t>(console));
  session.on_seat = true;
  session.active = true;
  return session;
}

// The Administrators group is in an administrator's filtered token too, as
// a group for denying only: the token's groups are looked at whatever their
// attributes.
bool AdministratorSession(std::uint32_t session) {
  HANDLE token = nullptr;
  if (!::WTSQueryUserToken(session, &token)) return false;
  DWORD bytes = 0;
  ::GetTokenInformation(token, TokenGroups, nullptr, 0, &bytes);
  std::vector<unsigned char> buffer(bytes);
  BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
  DWORD sid_bytes = sizeof administrators;
  bool found = false;
  if (bytes > 0 && ::GetTokenInformation(token, TokenGroups, buffer.data(), bytes, &bytes) &&
      ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_bytes)) {
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i) found = ::EqualSid(groups->Groups[i].Sid, administrators);
  }
  ::CloseHandle(token);
  return found;
}

WideText SessionTableFile() { return {}; }

AccountDirectory ThisComputersAccounts() { return Win32AccountDirectory(); }

}  // namespace daylimit::win32
