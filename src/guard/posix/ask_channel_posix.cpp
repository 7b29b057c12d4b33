// The asking channel's client end on Linux: ask.sock in the guard's run
// folder, which every user may open; the guard knows the caller by the
// socket's peer credentials, so the line names no one.
#include "guard/cli/ask_channel.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

std::string ExchangeOverAskChannel(const std::string& public_folder, const std::string& request) {
  return ExchangeOverChannel(public_folder + "/" + kAskSocketName, request);
}

}  // namespace daylimit
