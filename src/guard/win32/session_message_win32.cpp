// The warnings in every session: the service has no desktop of its own, so
// it asks the terminal services to show a message box in each active
// session (the console and every remote one) and does not wait for it; or,
// on a thread that may wait, a box that asks Yes or No in one session.
#include <windows.h>
#include <wtsapi32.h>

#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

void SendSessionMessage(const std::string& title, const std::string& text, std::uint32_t seconds,
                        std::uint32_t session) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    throw Error(SystemErrorText(::GetLastError()));
  }
  WideText wide_title = WideFromUtf8(title);
  WideText wide_text = WideFromUtf8(text);
  DWORD told = 0;
  DWORD failure = NO_ERROR;
  for (DWORD i = 0; i < count; ++i) {
    if (sessions[i].State != WTSActive || (session != kEverySession && sessions[i].SessionId != session)) continue;
    DWORD response = 0;
    if (::WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, wide_title.data(),
                          static_cast<DWORD>(wide_title.size() * sizeof(wchar_t)), wide_text.data(),
                          static_cast<DWORD>(wide_text.size() * sizeof(wchar_t)),
                          MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND, seconds, &response, FALSE)) {
      ++told;
    } else {
      failure = ::GetLastError();
    }
  }
  ::WTSFreeMemory(sessions);
  if (told == 0 && failure != NO_ERROR) throw Error(SystemErrorText(failure));
}

bool AskInSession(const std::string& title, const std::string& text, const std::string& question,
                  std::uint32_t seconds, std::uint32_t session) {
  WideText wide_title = WideFromUtf8(title);
  WideText wide_text = WideFromUtf8(text + "\n\n" + question);
  DWORD response = 0;
  return ::WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session, wide_title.data(),
                           static_cast<DWORD>(wide_title.size() * sizeof(wchar_t)), wide_text.data(),
                           static_cast<DWORD>(wide_text.size() * sizeof(wchar_t)),
                           MB_YESNO | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND, seconds, &response, TRUE) &&
         response == IDYES;
}

}  // namespace daylimit::win32
