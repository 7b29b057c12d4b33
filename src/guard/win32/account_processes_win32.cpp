// The account's processes by its SID: the system's list (a toolhelp
// snapshot), each process's token, and TerminateProcess for those of the
// account outside its sessions. SYSTEM may open any user's process.
#include "guard/win32/account_processes_win32.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

std::vector<BYTE> SidOf(const std::string& account) {
  const WideText name = WideFromUtf8(account);
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD sid_size = SECURITY_MAX_SID_SIZE;
  wchar_t domain[256] = {};
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  if (!::LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sid_size, domain, &domain_size, &use)) {
    throw Error("no SID for " + account + ": " + SystemErrorText(::GetLastError()));
  }
  return sid;
}

bool RunsAs(HANDLE process, PSID sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD bytes = 0;
  const bool same = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes) &&
                    ::EqualSid(reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid, sid);
  ::CloseHandle(token);
  return same;
}

}  // namespace

ProcessesEnded EndProcessesOutside(const std::string& account, const std::set<std::uint32_t>& sessions) {
  std::vector<BYTE> sid = SidOf(account);
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw Error(SystemErrorText(::GetLastError()));
  ProcessesEnded result;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(entry.th32ProcessID, &session) || sessions.count(session)) continue;
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (!process) continue;  // gone, or not one SYSTEM may open (a protected one is no user's)
    if (RunsAs(process, sid.data())) {
      if (::TerminateProcess(process, 1)) {
        ++result.ended;
      } else if (result.failure.empty()) {
        result.failure = "process " + IntegerText(static_cast<std::int32_t>(entry.th32ProcessID)) + ": " +
                         SystemErrorText(::GetLastError());
      }
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return result;
}

}  // namespace daylimit::win32
