// The asking channel on Windows: \\.\pipe\daylimit-guard-ask, which every
// user who logged on may open to ask for more time, and no one but SYSTEM
// and Administrators may make an instance of. The asker is the account of
// the client's token, as the system names it: a request's own fields never
// say who asks. Served on a thread of its own (channel_pipe_win32.h), so a
// child's flood holds up neither the guard's loop nor the parent's page.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "guard/engine/failure_log.h"
#include "guard/win32/channel_pipe_win32.h"

namespace daylimit::win32 {

// The name of the token's user (its account, without the computer's or
// domain's), none for a token of no account the system can name (the
// anonymous one).
std::optional<std::string> TokenAccountName(HANDLE token);

// Owned by Administrators, as the web channel's pipe, so that a client can
// tell it from one a user made under the same name. SYSTEM, Administrators:
// all; Authenticated Users: read and write the data, no more (not the right
// to make instances of it).
inline constexpr const wchar_t* kAskPipeSecurity = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x0012008b;;;AU)";

// An ask is a line of a few hundred bytes at most.
inline constexpr std::size_t kMostAskBytes = 4096;

class AskChannelWin32 {
 public:
  using Answer = std::function<std::string(const std::string& request, const std::string& asker)>;

  // Listens on the pipe (UTF-8 name) until destroyed. Throws Error when the
  // pipe cannot be made, or is another's already.
  AskChannelWin32(const std::string& pipe, Answer answer, GuardLog& log);

 private:
  ChannelPipeWin32 pipe_;
};

}  // namespace daylimit::win32
