// The asking channel's client end on Windows: the guard's pipe
// kAskPipeName, whose owner the channel's transport checks is the system's
// before anything is sent; the guard knows the caller by the pipe client's
// token, so the line names no one.
// NOTE: the same transport as the web channel's, until the asking pipe's
// own needs say otherwise.
#include "guard/cli/ask_channel.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

std::string ExchangeOverAskChannel(const std::string&, const std::string& request) {
  return ExchangeOverChannel(kAskPipeName, request);
}

}  // namespace daylimit
