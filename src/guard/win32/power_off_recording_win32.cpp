// The tests' build of the guard: a request is only written down, as a line
// "grace=<s> forced=<0|1> warning=<utf-8>" in power-off-requests.txt beside
// the exe, an abort of whatever is pending as "abort", a cancel as "cancel",
// and a message to the sessions as
// "[session=<id> ]seconds=<s> title=<utf-8> text=<utf-8>" in
// session-messages.txt; a question asked in a session as the same line with
// " ask=<utf-8>" added, answered by session-answers.txt, a line
// "<id> yes|no" a session (none there: unanswered until its seconds pass).
// When power-off-refusal.txt is there, each request then
// fails with the system error code it holds; power-off-refusal-once.txt
// refuses the next request only, and is removed by it (a shutdown a user
// scheduled first: 1190). Nothing here reaches the system's shutdown, and the
// product's exe is linked without this file.
#include <windows.h>

#include <sstream>
#include <string>

#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/recording_files_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

// The code in the file beside the exe; none when the file is missing.
DWORD RefusalCode(const wchar_t* name) {
  const HANDLE file = ::CreateFileW(BesideExe(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NO_ERROR;
  char text[32] = {};
  DWORD got = 0;
  ::ReadFile(file, text, sizeof text - 1, &got, nullptr);
  ::CloseHandle(file);
  std::string code(text, got);
  while (!code.empty() && (code.back() == '\r' || code.back() == '\n')) code.pop_back();
  return static_cast<DWORD>(ReadIntegerText(code));
}

}  // namespace

std::uint32_t InitiatePowerOff(const PowerOffRequest& request) {
  const std::string grace = IntegerText(static_cast<std::int32_t>(request.grace_seconds));
  Append(BesideExe(L"power-off-requests.txt"),
         "grace=" + grace + " forced=" + (request.forced ? "1" : "0") + " warning=" + request.warning + "\n");
  if (const DWORD once = RefusalCode(L"power-off-refusal-once.txt")) {
    ::DeleteFileW(BesideExe(L"power-off-refusal-once.txt").c_str());
    return once;
  }
  return RefusalCode(L"power-off-refusal.txt");
}

std::uint32_t AbortPendingShutdown() {
  Append(BesideExe(L"power-off-requests.txt"), "abort\n");
  // As the system answers when nothing is pending; the guard goes on alike.
  return ERROR_NO_SHUTDOWN_IN_PROGRESS;
}

void CancelPowerOff() { Append(BesideExe(L"power-off-requests.txt"), "cancel\n"); }

void SendSessionMessage(const std::string& title, const std::string& text, std::uint32_t seconds,
                        std::uint32_t session) {
  const std::string to = session == kEverySession ? "" : "session=" + IntegerText(static_cast<std::int32_t>(session)) + " ";
  Append(BesideExe(L"session-messages.txt"), to + "seconds=" + IntegerText(static_cast<std::int32_t>(seconds)) +
                                                 " title=" + title + " text=" + text + "\n");
}

namespace {

// The test's answer for the session: "yes", "no", or empty for none yet.
std::string AnswerFor(const std::string& session) {
  const std::string bytes = ReadBesideExe(L"session-answers.txt");
  std::istringstream lines(bytes);
  for (std::string id, answer; lines >> id >> answer;) {
    if (id == session) return answer;
  }
  return {};
}

}  // namespace

// The system's box waits on its thread for the person; this one for the
// test's answer, looked for every 50 ms, as long as the box would stay.
bool AskInSession(const std::string& title, const std::string& text, const std::string& question,
                  std::uint32_t seconds, std::uint32_t session) {
  const std::string id = IntegerText(static_cast<std::int32_t>(session));
  Append(BesideExe(L"session-messages.txt"), "session=" + id + " seconds=" +
                                                 IntegerText(static_cast<std::int32_t>(seconds)) + " title=" + title +
                                                 " text=" + text + " ask=" + question + "\n");
  const ULONGLONG until = ::GetTickCount64() + ULONGLONG{seconds} * 1000;
  for (;;) {
    const std::string answer = AnswerFor(id);
    if (!answer.empty()) return answer == "yes";
    if (::GetTickCount64() >= until) return false;
    ::Sleep(50);
  }
}

}  // namespace daylimit::win32
