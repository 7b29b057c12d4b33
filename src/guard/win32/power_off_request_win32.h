// What the guard asks of the system itself: the power-off request, the abort
// of a pending shutdown, a message to every session, and a question in one. The product links
// the real ones (power_off_request_win32.cpp, session_message_win32.cpp),
// the tests' build of the guard recording ones (power_off_recording_win32.cpp)
// that never reach the system. What to do with the system's answers is the
// host's (guard_host_win32.cpp), the same in both.
#pragma once

#include <cstdint>
#include <string>

#include "guard/engine/guard_host.h"

namespace daylimit::win32 {

// ERROR_SHUTDOWN_IS_SCHEDULED, which MinGW's headers lack: another shutdown
// is scheduled, and no request is taken until it is aborted.
inline constexpr std::uint32_t kShutdownIsScheduled = 1190;

// The system's answer to the request: 0 (ERROR_SUCCESS) once it accepted it,
// otherwise its error code.
std::uint32_t InitiatePowerOff(const PowerOffRequest& request);
// Aborts whatever shutdown is pending, whoever asked for it; the system's
// answer as above (ERROR_NO_SHUTDOWN_IN_PROGRESS when none was).
std::uint32_t AbortPendingShutdown();
// Calls off the pending warned request. Throws Error with the system's text.
void CancelPowerOff();
// A message box in every active session, console and remote (or in one
// session only), which closes by itself after seconds; never waits for an
// answer. Throws Error with the system's text when no session could be told.
inline constexpr std::uint32_t kEverySession = 0xFFFFFFFFu;
void SendSessionMessage(const std::string& title, const std::string& text, std::uint32_t seconds,
                        std::uint32_t session = kEverySession);
// A message box in the one session with the text and below it the
// question, answered Yes or No, which closes by itself after seconds; waits
// on the calling thread until then. True for Yes; false for No, for none
// in time, and when the session could not be asked.
bool AskInSession(const std::string& title, const std::string& text, const std::string& question,
                  std::uint32_t seconds, std::uint32_t session);

}  // namespace daylimit::win32
