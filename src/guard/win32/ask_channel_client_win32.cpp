// The asking channel's client on Windows: the guard's pipe, asked as the
// page asks the web channel's (owner checked before the request goes, the
// guard told who calls at identification level only).
#include "guard/cli/ask_channel.h"

#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

std::string ExchangeOverAskChannel(const std::string& request) { return ExchangeOverChannel(kAskPipeName, request); }

}  // namespace daylimit
