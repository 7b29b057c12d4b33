#include "guard/win32/account_lookup_win32.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <map>
#include <utility>

#include "guard/win32/account_name_win32.h"
#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

constexpr ULONGLONG kLookAgainMilliseconds = 60 * 1000;

}  // namespace

std::optional<std::string> AccountSidOf(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const WideText wide = WideFromUtf8(name);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  wchar_t domain[256];
  DWORD domain_size = sizeof domain / sizeof domain[0];
  SID_NAME_USE use = SidTypeUnknown;
  if (!::LookupAccountNameW(nullptr, wide.c_str(), sid, &sid_size, domain, &domain_size, &use)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NONE_MAPPED) return std::nullopt;
    throw Error("cannot look up the account " + name + ": " + SystemErrorText(error));
  }
  if (use != SidTypeUser) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) {
    throw Error("cannot write the SID of " + name + ": " + SystemErrorText(::GetLastError()));
  }
  std::string key = Utf8FromWide(text);
  ::LocalFree(text);
  return key;
}

std::vector<std::string> LocalAccountNames() {
  // NOTE: netapi32 is loaded from the system folder only, as every DLL the
  // guard loads (dll_search_win32.h): it is not one the exe imports.
  using Enumerate = NET_API_STATUS(WINAPI*)(LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD, PDWORD);
  using Free = NET_API_STATUS(WINAPI*)(LPVOID);
  const HMODULE netapi = ::LoadLibraryExW(L"netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!netapi) throw Error("cannot load netapi32.dll: " + SystemErrorText(::GetLastError()));
  const auto enumerate = reinterpret_cast<Enumerate>(reinterpret_cast<void*>(::GetProcAddress(netapi, "NetUserEnum")));
  const auto free = reinterpret_cast<Free>(reinterpret_cast<void*>(::GetProcAddress(netapi, "NetApiBufferFree")));
  if (!enumerate || !free) {
    ::FreeLibrary(netapi);
    throw Error("netapi32.dll has no NetUserEnum");
  }
  std::vector<std::string> names;
  // Level 1 says which accounts are disabled (Guest, the built-in
  // Administrator); NOTE: Wine knows only level 0, the names alone.
  DWORD level = 1;
  DWORD resume = 0;
  NET_API_STATUS status = NERR_Success;
  do {
    BYTE* buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    status = enumerate(nullptr, level, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
    if (status == ERROR_INVALID_LEVEL && level == 1 && names.empty()) {
      level = 0;
      resume = 0;
      status = ERROR_MORE_DATA;
      continue;
    }
    if (status != NERR_Success && status != ERROR_MORE_DATA) break;
    for (DWORD i = 0; i < read; ++i) {
      if (level == 1) {
        const USER_INFO_1& user = reinterpret_cast<const USER_INFO_1*>(buffer)[i];
        if (user.usri1_name && !(user.usri1_flags & UF_ACCOUNTDISABLE)) names.push_back(Utf8FromWide(user.usri1_name));
      } else if (const wchar_t* name = reinterpret_cast<const USER_INFO_0*>(buffer)[i].usri0_name) {
        names.push_back(Utf8FromWide(name));
      }
    }
    if (buffer) free(buffer);
  } while (status == ERROR_MORE_DATA);
  ::FreeLibrary(netapi);
  if (status != NERR_Success) throw Error("cannot list the accounts: " + SystemErrorText(status));
  return names;
}

AccountDirectory Win32AccountDirectory() { return {AccountSidOf, LocalAccountNames}; }

std::string AccountKeyWin32(const std::string& name) {
  // The guard asks for the key of every session at every step: the answers
  // are kept a minute, so that a new account or a renamed one counts soon.
  // Any thread may ask; the look-up itself is made outside the lock.
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::map<std::string, std::pair<std::string, ULONGLONG>> known;
  const ULONGLONG now = ::GetTickCount64();
  ::AcquireSRWLockExclusive(&lock);
  const auto found = known.find(name);
  const bool fresh = found != known.end() && now - found->second.second < kLookAgainMilliseconds;
  std::string key = fresh ? found->second.first : std::string();
  ::ReleaseSRWLockExclusive(&lock);
  if (fresh) return key;
  try {
    key = AccountSidOf(name).value_or(AccountNameKey(name));
  } catch (const Error&) {
    key = AccountNameKey(name);
  }
  ::AcquireSRWLockExclusive(&lock);
  known[name] = {key, now};
  ::ReleaseSRWLockExclusive(&lock);
  return key;
}

}  // namespace daylimit::win32
