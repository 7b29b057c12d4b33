// What the guard asks of the system itself: the power-off request, its
// cancel, and a message to every session. The product links the real ones
// (power_off_request_win32.cpp, session_message_win32.cpp), the tests'
// build of the guard recording ones (power_off_recording_win32.cpp) that
// never reach the system.
#pragma once

#include <cstdint>
#include <string>

#include "guard/guard_host.h"

namespace daylimit::win32 {

// Returns once the system has accepted the request. Throws Error with the
// system's text otherwise.
void RequestPowerOff(const PowerOffRequest& request);
// Calls off the pending warned request. Throws Error with the system's text.
void CancelPowerOff();
// A message box in every active session, console and remote (or in one
// session only), which closes by itself after seconds; never waits for an
// answer. Throws Error with the system's text when no session could be told.
inline constexpr std::uint32_t kEverySession = 0xFFFFFFFFu;
void SendSessionMessage(const std::string& title, const std::string& text, std::uint32_t seconds,
                        std::uint32_t session = kEverySession);

}  // namespace daylimit::win32
