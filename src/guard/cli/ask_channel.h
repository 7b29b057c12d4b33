// The asking channel's client end, for `daylimit-guard ask`: one request
// line to the running guard and its answer line, on the platform's own
// channel (posix/: <run folder>/ask.sock; win32/: \\.\pipe\daylimit-guard-ask).
// The guard takes the asker from the channel itself, so nothing here names
// him. Throws LinkError when no guard answers.
#pragma once

#include <string>

namespace daylimit {

std::string ExchangeOverAskChannel(const std::string& request);

}  // namespace daylimit
