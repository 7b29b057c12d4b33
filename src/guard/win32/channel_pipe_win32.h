// One of the guard's named pipes on Windows: the web channel's, open to the
// parent's side, and the asking channel's, open to every user. Remote
// clients are rejected, and the first instance must be the guard's own, so
// that no one who made the name first can pose as it. A thread of its own
// per pipe serves one request a connection, one at a time, blocked in a
// wait while nobody calls: the guard's loop gains no wake-up, one pipe's
// callers never hold up the other's, and its calls never run two at once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "guard/engine/failure_log.h"

namespace daylimit::win32 {

class ChannelPipeWin32 {
 public:
  // Who called, from the client's token once his request is read: the
  // name the answer is given, or none to close him unanswered.
  using Caller = std::function<std::optional<std::string>(HANDLE token)>;
  using Answer = std::function<std::string(const std::string& request, const std::string& caller)>;

  // Listens on the pipe (UTF-8 name) until destroyed, with the access list
  // (SDDL) given; a request longer than most_bytes is refused unread. name
  // is what the log calls it. Throws Error when the pipe cannot be made, or
  // is another's already.
  ChannelPipeWin32(const std::string& pipe, std::wstring security, std::size_t most_bytes, Caller caller,
                   Answer answer, GuardLog& log, std::string name);
  ~ChannelPipeWin32();
  ChannelPipeWin32(const ChannelPipeWin32&) = delete;
  ChannelPipeWin32& operator=(const ChannelPipeWin32&) = delete;

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();
  // A new instance of the pipe; the first must be the first of its name.
  HANDLE NewInstance(bool first);
  void ServeOne(HANDLE pipe);
  // Waits for the overlapped operation or the stop; true when it is done.
  bool Finished(HANDLE pipe, OVERLAPPED& overlapped, DWORD milliseconds, DWORD& bytes);

  std::wstring pipe_;
  std::wstring security_;
  std::size_t most_bytes_;
  Caller caller_;
  Answer answer_;
  GuardLog& log_;
  std::string name_;
  HANDLE next_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  HANDLE io_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace daylimit::win32
