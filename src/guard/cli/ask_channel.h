// A child's ask for more time, as the asking programs send it (the verb
// ask, daylimit-notify's actions): one request line on the guard's asking
// channel, which every user may open and which takes the asker from the
// system, never from the line; its answer is the guard's words.
#pragma once

#include <functional>
#include <string>

#include "usage/errors.h"
#include "web/page/guard_link.h"

namespace daylimit {

// One request line out, the guard's answer line back, on the platform's
// asking channel: Linux's ask.sock in the guard's public folder (posix/),
// Windows' pipe kAskPipeName, whatever the folder (win32/). Throws
// (LinkError, Error) when no guard answers.
std::string ExchangeOverAskChannel(const std::string& public_folder, const std::string& request);

using AskExchange = std::function<std::string(const std::string& request)>;

// The guard's answer could not be had: no guard answers, or what came back
// is not an answer.
class AskUnanswered : public Error {
 public:
  using Error::Error;
};

// Asks over exchange: amount as grant takes it (empty for the guard's
// default), words the child's own. done: asked, the parent will answer;
// else the guard's refusal ("you have asked three times today"). Throws
// AskUnanswered.
CallAnswer AskTheGuard(const AskExchange& exchange, const std::string& amount, const std::string& words,
                       bool chinese);

}  // namespace daylimit
