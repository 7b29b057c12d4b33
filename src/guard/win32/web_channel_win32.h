// The guard's channel on Windows: a named pipe that only SYSTEM,
// Administrators and the daylimit-web service (NT SERVICE\daylimit-web)
// may open, remote clients rejected, each client's token checked again
// once it has sent its request. A thread of its own serves one request a
// connection, one at a time, blocked in a wait while nobody calls: the
// guard's loop gains no wake-up and its calls never run two at once.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "guard/engine/failure_log.h"

namespace daylimit::win32 {

// The SID of the service of that name (NT SERVICE\NAME) as text; empty
// where it cannot be worked out.
std::wstring ServiceSid(const std::string& service);

class WebChannelWin32 {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // Listens on the pipe (UTF-8 name) until destroyed; service: the
  // account besides SYSTEM and Administrators that may call. Throws Error
  // when the pipe cannot be made, or is another's already.
  WebChannelWin32(const std::string& pipe, const std::string& service, Answer answer, GuardLog& log);
  ~WebChannelWin32();
  WebChannelWin32(const WebChannelWin32&) = delete;
  WebChannelWin32& operator=(const WebChannelWin32&) = delete;

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();
  // A new instance of the pipe; the first must be the first of its name.
  HANDLE NewInstance(bool first);
  void ServeOne(HANDLE pipe);
  // Waits for the overlapped operation or the stop; true when it is done.
  bool Finished(HANDLE pipe, OVERLAPPED& overlapped, DWORD milliseconds, DWORD& bytes);

  std::wstring pipe_;
  std::string service_;
  Answer answer_;
  GuardLog& log_;
  HANDLE next_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  HANDLE io_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace daylimit::win32
