// The guard's channel on Windows: a named pipe that only SYSTEM,
// Administrators and the daylimit-web service (NT SERVICE\daylimit-web)
// may open, each client's token checked again once it has sent its
// request (channel_pipe_win32.h serves it).
#pragma once

#include <functional>
#include <string>

#include "guard/engine/failure_log.h"
#include "guard/win32/channel_pipe_win32.h"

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

 private:
  ChannelPipeWin32 pipe_;
};

}  // namespace daylimit::win32
