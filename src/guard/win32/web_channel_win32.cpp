#include "guard/win32/web_channel_win32.h"

#include <sddl.h>

#include <optional>

#include "platform/win32/service_sid_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "web/link/channel_protocol.h"

namespace daylimit::win32 {

std::wstring ServiceSid(const std::string& service) {
  // The same SID the certificate's folder names (platform/win32/service_sid_win32.h).
  try {
    return std::wstring(WideFromUtf8(ServiceSidText(service)).c_str());
  } catch (const Error&) {
    return L"";
  }
}

namespace {

// Owned by Administrators, which only SYSTEM and an administrator may
// name as a pipe's owner, so the page can tell the guard's pipe from one a
// user made under the same name. SYSTEM, Administrators: all; the service:
// read and write the data, no more (FILE_GENERIC_WRITE would let it make
// instances of the pipe).
std::wstring PipeSecurity(const std::wstring& service_sid) {
  std::wstring sddl = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
  if (!service_sid.empty()) sddl += L"(A;;0x0012008b;;;" + service_sid + L")";
  return sddl;
}

bool TokenHolds(HANDLE token, WELL_KNOWN_SID_TYPE type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!::CreateWellKnownSid(type, nullptr, sid, &size)) return false;
  BOOL member = FALSE;
  return ::CheckTokenMembership(token, sid, &member) && member;
}

bool TokenHoldsSid(HANDLE token, const std::wstring& text) {
  PSID sid = nullptr;
  if (text.empty() || !::ConvertStringSidToSidW(text.c_str(), &sid)) return false;
  BOOL member = FALSE;
  const bool held = ::CheckTokenMembership(token, sid, &member) && member;
  ::LocalFree(sid);
  return held;
}

}  // namespace

// The access list let in only these, and the token says so again whatever
// the list became.
WebChannelWin32::WebChannelWin32(const std::string& pipe, const std::string& service, Answer answer, GuardLog& log)
    : pipe_(
          pipe, PipeSecurity(ServiceSid(service)), kMostChannelRequestBytes,
          [service](HANDLE token) -> std::optional<std::string> {
            if (TokenHolds(token, WinLocalSystemSid) || TokenHolds(token, WinBuiltinAdministratorsSid) ||
                TokenHoldsSid(token, ServiceSid(service))) {
              return std::string();
            }
            return std::nullopt;
          },
          [answer = std::move(answer)](const std::string& request, const std::string&) { return answer(request); },
          log, "the channel for daylimit-web") {}

}  // namespace daylimit::win32
