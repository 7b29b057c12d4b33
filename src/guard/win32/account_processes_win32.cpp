// The account's processes by its SID: the system's list (a toolhelp
// snapshot), each process's token, and TerminateProcess for those of the
// account outside its sessions. SYSTEM may open any user's process.
#include "guard/win32/account_processes_win32.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <set>
#include <vector>

#include "guard/win32/account_lookup_win32.h"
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

// A user's own account: a local or domain one (S-1-5-21-...), or Azure AD's
// (S-1-12-1-...); not SYSTEM, a service's, nor the window manager's and font
// driver's accounts each session has.
bool PersonsSid(PSID sid) {
  if (!::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return false;
  const SID_IDENTIFIER_AUTHORITY* authority = ::GetSidIdentifierAuthority(sid);
  const DWORD first = *::GetSidSubAuthority(sid, 0);
  for (int i = 0; i < 5; ++i)
    if (authority->Value[i] != 0) return false;
  return (authority->Value[5] == 5 && first == SECURITY_NT_NON_UNIQUE) || (authority->Value[5] == 12 && first == 1);
}

// A domain account's name may take the network to look up: each SID is
// looked up once for as long as the guard runs.
std::string NameOf(PSID sid) {
  static std::map<std::vector<BYTE>, std::string> names;
  const auto* first = static_cast<const BYTE*>(sid);
  std::vector<BYTE> key(first, first + ::GetLengthSid(sid));
  const auto known = names.find(key);
  if (known != names.end()) return known->second;
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  std::string found;
  if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) found = Utf8FromWide(name);
  names.emplace(std::move(key), found);
  return found;
}

}  // namespace

std::string PersonOfProcess(void* process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD bytes = 0;
  std::string person;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes)) {
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
    if (PersonsSid(sid)) person = NameOf(sid);
  }
  ::CloseHandle(token);
  return person;
}

std::vector<std::string> AccountsRunningOutside(const std::vector<UserSession>& sessions) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw Error(SystemErrorText(::GetLastError()));
  std::set<std::string> found;  // by key
  std::vector<std::string> names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(entry.th32ProcessID, &session)) continue;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    const std::string person = PersonOfProcess(process);
    ::CloseHandle(process);
    if (person.empty()) continue;
    const std::string key = AccountKeyWin32(person);
    const std::string id = IntegerText(static_cast<std::int32_t>(session));
    bool own = false;
    for (const UserSession& listed : sessions) own = own || (listed.id == id && AccountKeyWin32(listed.account) == key);
    if (!own && found.insert(key).second) names.push_back(person);
  }
  ::CloseHandle(snapshot);
  return names;
}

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
