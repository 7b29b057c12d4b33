#include "guard/win32/web_channel_win32.h"

#include <sddl.h>

#include <vector>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/service_sid_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "web/link/channel_protocol.h"

namespace daylimit::win32 {

namespace {

Error SystemError(const std::string& what, DWORD code = ::GetLastError()) {
  return Error(what + ": " + SystemErrorText(code));
}

}  // namespace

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

WebChannelWin32::WebChannelWin32(const std::string& pipe, const std::string& service, Answer answer, GuardLog& log)
    : pipe_(WideFromUtf8(pipe).c_str()), service_(service), answer_(std::move(answer)), log_(log) {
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

WebChannelWin32::~WebChannelWin32() {
  ::SetEvent(stop_);
  ::WaitForSingleObject(thread_, INFINITE);
  ::CloseHandle(thread_);
  if (next_ != INVALID_HANDLE_VALUE) ::CloseHandle(next_);
  ::CloseHandle(io_);
  ::CloseHandle(stop_);
}

DWORD WINAPI WebChannelWin32::ThreadMain(void* self) {
  static_cast<WebChannelWin32*>(self)->Serve();
  return 0;
}

HANDLE WebChannelWin32::NewInstance(bool first) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PipeSecurity(ServiceSid(service_)).c_str(),
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
    throw SystemError("the channel's access list");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD size = static_cast<DWORD>(kMostChannelRequestBytes);
  HANDLE pipe = ::CreateNamedPipeW(
      pipe_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 2, size, size, 0, &attributes);
  const DWORD code = ::GetLastError();
  ::LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) throw SystemError(Utf8FromWide(pipe_), code);
  return pipe;
}

bool WebChannelWin32::Finished(HANDLE pipe, OVERLAPPED& overlapped, DWORD milliseconds, DWORD& bytes) {
  const HANDLE events[2] = {overlapped.hEvent, stop_};
  const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
  if (woke != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

void WebChannelWin32::Serve() {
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
      log_.Failure("the channel for daylimit-web: " + std::string(error.what()));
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

void WebChannelWin32::ServeOne(HANDLE pipe) {
  const DWORD deadline = ::GetTickCount() + kChannelReadSeconds * 1000;
  const auto left = [&]() -> DWORD {
    const DWORD now = ::GetTickCount();
    return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
  };
  std::string request;
  std::vector<char> buffer(16384);
  while (request.find('\n') == std::string::npos && request.size() <= kMostChannelRequestBytes) {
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

  // Who sent it: the access list let in only these, and the token says so
  // again whatever the list became.
  if (!::ImpersonateNamedPipeClient(pipe)) return;
  HANDLE token = nullptr;
  const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  ::RevertToSelf();
  if (!opened) return;
  const bool allowed = TokenHolds(token, WinLocalSystemSid) || TokenHolds(token, WinBuiltinAdministratorsSid) ||
                       TokenHoldsSid(token, ServiceSid(service_));
  ::CloseHandle(token);
  if (!allowed) {
    log_.Info("the channel for daylimit-web refuses a caller who is none of its own");
    return;
  }

  std::string answer;
  if (request.size() > kMostChannelRequestBytes && request.find('\n') == std::string::npos) {
    answer = ChannelLine({{"error", "a request is at most 256 KiB"}});
  } else {
    answer = answer_(request.substr(0, request.find('\n')));
  }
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
