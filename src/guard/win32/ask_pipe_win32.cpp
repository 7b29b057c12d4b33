#include "guard/win32/ask_pipe_win32.h"

#include <utility>
#include <vector>

#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

std::optional<std::string> TokenAccountName(HANDLE token) {
  DWORD bytes = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  if (bytes == 0) return std::nullopt;
  std::vector<unsigned char> buffer(bytes);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), bytes, &bytes)) return std::nullopt;
  PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (::IsWellKnownSid(sid, WinAnonymousSid)) return std::nullopt;
  wchar_t name[257] = {};
  wchar_t domain[257] = {};
  DWORD name_size = 257;
  DWORD domain_size = 257;
  SID_NAME_USE use{};
  if (!::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use) || name[0] == L'\0') {
    return std::nullopt;
  }
  return Utf8FromWide(name);
}

AskChannelWin32::AskChannelWin32(const std::string& pipe, Answer answer, GuardLog& log)
    : pipe_(pipe, kAskPipeSecurity, kMostAskBytes, TokenAccountName, std::move(answer), log, "the asking channel") {}

}  // namespace daylimit::win32
