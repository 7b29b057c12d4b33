#include "guard/win32/channel_pipe_win32.h"

#include <sddl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "web/link/channel_protocol.h"

namespace daylimit::win32 {

namespace {

Error SystemError(const std::string& what, DWORD code = ::GetLastError()) {
  return Error(what + ": " + SystemErrorText(code));
}

}  // namespace

ChannelPipeWin32::ChannelPipeWin32(const std::string& pipe, std::wstring security, std::size_t most_bytes,
                                   Caller caller, Answer answer, GuardLog& log, std::string name)
    : pipe_(WideFromUtf8(pipe).c_str()),
      security_(std::move(security)),
      most_bytes_(most_bytes),
      caller_(std::move(caller)),
      answer_(std::move(answer)),
      log_(log),
      name_(std::move(name)) {
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_ || !io_) throw SystemError("CreateEvent");
  try {
    // The name is the guard's from here on: while one instance lives, no
    // one but SYSTEM and Administrators may make another.
    next_ = NewInstance(true);
    thread_ = ::CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (!thread_) throw SystemError("CreateThread");
  } catch (...) {
    if (next_ != INVALID_HANDLE_VALUE) ::CloseHandle(next_);
    ::CloseHandle(stop_);
    ::CloseHandle(io_);
    throw;
  }
}

// Longer than a call takes to be served, so that only a stuck thread is
// left behind.
constexpr DWORD kStopWaitMilliseconds = 5000;

ChannelPipeWin32::~ChannelPipeWin32() {
  ::SetEvent(stop_);
  // A pending connect the system does not cancel at once (Wine's, now and
  // then) must not hold the guard's stop: the process ends right after, and
  // the thread with it; its handles stay for it meanwhile.
  if (::WaitForSingleObject(thread_, kStopWaitMilliseconds) != WAIT_OBJECT_0) return;
  ::CloseHandle(thread_);
  if (next_ != INVALID_HANDLE_VALUE) ::CloseHandle(next_);
  ::CloseHandle(io_);
  ::CloseHandle(stop_);
}

DWORD WINAPI ChannelPipeWin32::ThreadMain(void* self) {
  static_cast<ChannelPipeWin32*>(self)->Serve();
  return 0;
}

HANDLE ChannelPipeWin32::NewInstance(bool first) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(security_.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    throw SystemError(name_ + "'s access list");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD size = static_cast<DWORD>(most_bytes_);
  HANDLE pipe = ::CreateNamedPipeW(
      pipe_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 2, size, size, 0, &attributes);
  const DWORD code = ::GetLastError();
  ::LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) throw SystemError(Utf8FromWide(pipe_), code);
  return pipe;
}

bool ChannelPipeWin32::Finished(HANDLE pipe, OVERLAPPED& overlapped, DWORD milliseconds, DWORD& bytes) {
  const HANDLE events[2] = {overlapped.hEvent, stop_};
  const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
  if (woke != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

void ChannelPipeWin32::Serve() {
  for (;;) {
    HANDLE pipe = next_;
    next_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ::ResetEvent(io_);
    bool connected = ::ConnectNamedPipe(pipe, &overlapped) != FALSE;
    const DWORD code = ::GetLastError();
    if (!connected && code == ERROR_PIPE_CONNECTED) connected = true;
    if (!connected && code == ERROR_IO_PENDING) {
      DWORD bytes = 0;
      connected = Finished(pipe, overlapped, INFINITE, bytes);
    }
    if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) {
      ::CloseHandle(pipe);
      return;
    }
    try {
      // The next instance before this one goes, so the name stays the guard's.
      next_ = NewInstance(false);
      if (connected) ServeOne(pipe);
    } catch (const std::exception& error) {
      log_.Failure(name_ + ": " + std::string(error.what()));
    }
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
    if (next_ == INVALID_HANDLE_VALUE) {
      // Made again after a pause, rather than given up; a stop ends it.
      if (::WaitForSingleObject(stop_, 5000) == WAIT_OBJECT_0) return;
      try {
        next_ = NewInstance(false);
      } catch (const std::exception&) {
      }
      if (next_ == INVALID_HANDLE_VALUE) continue;
    }
  }
}

void ChannelPipeWin32::ServeOne(HANDLE pipe) {
  const DWORD deadline = ::GetTickCount() + kChannelReadSeconds * 1000;
  const auto left = [&]() -> DWORD {
    const DWORD now = ::GetTickCount();
    return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
  };
  std::string request;
  std::vector<char> buffer(16384);
  while (request.find('\n') == std::string::npos && request.size() <= most_bytes_) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ::ResetEvent(io_);
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &overlapped)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) break;  // the whole request, without its newline
      if (code != ERROR_IO_PENDING && code != ERROR_MORE_DATA) return;
      if (code == ERROR_IO_PENDING && !Finished(pipe, overlapped, left(), got)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) break;
        return;  // too slow, or the guard stops: closed unanswered
      }
    }
    request.append(buffer.data(), got);
  }

  // Who sent it, by the token the system gives for the client.
  if (!::ImpersonateNamedPipeClient(pipe)) return;
  HANDLE token = nullptr;
  const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  ::RevertToSelf();
  if (!opened) return;
  std::optional<std::string> caller;
  try {
    caller = caller_(token);
  } catch (...) {
    ::CloseHandle(token);
    throw;
  }
  ::CloseHandle(token);
  if (!caller) {
    log_.Info(name_ + " refuses a caller who is none of its own");
    return;
  }

  // The line alone counts: one read may bring more than the cap with it.
  request.resize(std::min(request.size(), request.find('\n')));
  const std::string answer =
      request.size() > most_bytes_
          ? ChannelLine({{"error", "a request is at most " + std::to_string(most_bytes_ / 1024) + " KiB"}})
          : answer_(request, *caller);
  OVERLAPPED overlapped{};
  overlapped.hEvent = io_;
  ::ResetEvent(io_);
  DWORD wrote = 0;
  if (!::WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &wrote, &overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return;
    if (!Finished(pipe, overlapped, kChannelReadSeconds * 1000, wrote)) return;
  }
  // Disconnecting drops what the client has not read yet: wait, as long as
  // a read may take, for the client to close its end.
  std::vector<char> rest(512);
  for (int read = 0; read < 64; ++read) {
    OVERLAPPED end{};
    end.hEvent = io_;
    ::ResetEvent(io_);
    DWORD got = 0;
    if (!::ReadFile(pipe, rest.data(), static_cast<DWORD>(rest.size()), &got, &end)) {
      if (::GetLastError() != ERROR_IO_PENDING) return;
      if (!Finished(pipe, end, kChannelReadSeconds * 1000, got)) return;
    }
  }
}

}  // namespace daylimit::win32
