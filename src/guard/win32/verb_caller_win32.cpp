// The caller on Windows: the user's name as the sessions carry it, and
// whether the token holds the Administrators group. Under UAC an
// administrator's unelevated token holds it for denial only, and the guard's
// folder refuses that token too: the same line as grant's.
#include <windows.h>

#include <string>

#include "guard/cli/verb_caller.h"
#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/account_name_win32.h"
#include "guard/win32/user_sessions_win32.h"
#include "platform/win32/wide_text.h"

namespace daylimit {

namespace {

bool InAdministrators() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

}  // namespace

VerbCaller CurrentVerbCaller() {
  VerbCaller caller;
  caller.parent = InAdministrators();
  caller.account_key = win32::AccountKeyWin32;
  caller.accounts = win32::ThisComputersAccounts();
  wchar_t name[257];  // UNLEN + 1
  DWORD size = sizeof name / sizeof name[0];
  if (::GetUserNameW(name, &size) && size > 0) caller.account = Utf8FromWide(std::wstring_view(name, size - 1));
  return caller;
}

std::string AccountNameKey(const std::string& name) {
  const WideText wide = WideFromUtf8(name);
  WideText upper = WideText::OfLength(wide.size());
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length != static_cast<int>(wide.size())) return name;
  return Utf8FromWide(std::wstring_view(upper.c_str(), upper.size()));
}

}  // namespace daylimit
