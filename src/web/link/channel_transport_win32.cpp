// The guard's channel on Windows: its named pipe, which only SYSTEM,
// Administrators and the daylimit-web service may open. The pipe's owner
// is checked before anything is sent, so that a pipe of the same name made
// by someone else while no guard runs is never told a code or a token.
#include <windows.h>

#include <aclapi.h>

#include <string>

#include "platform/win32/wide_text.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

// A change is answered once it shows (2 s at most), and the guard serves
// one call at a time: this outlasts a few calls before this one.
constexpr DWORD kAnswerWithinMilliseconds = (kChannelReadSeconds + 5) * 1000;
constexpr std::size_t kMostAnswerBytes = 4 * 1024 * 1024;

LinkError Unreachable(const std::string& channel, const std::string& why) {
  return LinkError("the guard's channel " + channel + ": " + why);
}

std::string CodeText(DWORD code) { return "error " + std::to_string(code); }

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool OwnedByTheSystem(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool system = owner && (::IsWellKnownSid(owner, WinLocalSystemSid) ||
                                ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  ::LocalFree(descriptor);
  return system;
}

// Waits for the overlapped operation until the deadline; false when it did
// not finish in time or failed.
bool Finished(HANDLE pipe, OVERLAPPED& overlapped, DWORD deadline, DWORD& bytes) {
  const DWORD now = ::GetTickCount();
  const DWORD wait = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
  if (::WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

}  // namespace

std::string ExchangeOverChannel(const std::string& channel, const std::string& request) {
  const WideText name = WideFromUtf8(channel);
  const DWORD deadline = ::GetTickCount() + kAnswerWithinMilliseconds;
  HANDLE opened = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification only: the guard may check who calls, not act as him.
    opened = ::CreateFileW(name.c_str(), FILE_GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (opened != INVALID_HANDLE_VALUE) break;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) throw Unreachable(channel, "no guard listens");
    if (code != ERROR_PIPE_BUSY) throw Unreachable(channel, CodeText(code));
    // The guard serves one call at a time.
    const DWORD now = ::GetTickCount();
    if (static_cast<LONG>(deadline - now) <= 0) throw Unreachable(channel, "busy for too long");
    ::WaitNamedPipeW(name.c_str(), deadline - now);
  }
  const Handle pipe(opened);
  if (!OwnedByTheSystem(pipe.get())) throw Unreachable(channel, "the pipe is not the guard's");

  const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.get()) throw Unreachable(channel, CodeText(::GetLastError()));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD wrote = 0;
  if (!::WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &wrote, &overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING || !Finished(pipe.get(), overlapped, deadline, wrote)) {
      throw Unreachable(channel, "the request could not be sent");
    }
  }
  std::string answer;
  char buffer[16384];
  for (;;) {
    if (const std::size_t newline = answer.find('\n'); newline != std::string::npos) {
      answer.resize(newline);
      return answer;
    }
    if (answer.size() > kMostAnswerBytes) throw Unreachable(channel, "an answer too long to be one");
    OVERLAPPED reading{};
    reading.hEvent = event.get();
    ::ResetEvent(event.get());
    DWORD got = 0;
    if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &got, &reading)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) throw Unreachable(channel, "closed unanswered");
      if (code != ERROR_IO_PENDING) throw Unreachable(channel, CodeText(code));
      if (!Finished(pipe.get(), reading, deadline, got)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) throw Unreachable(channel, "closed unanswered");
        throw Unreachable(channel, "no answer in time");
      }
    }
    answer.append(buffer, got);
  }
}

}  // namespace daylimit
