/*
 * Both methods turn on last_, the message of the failure still open.
 */
#include "guard/engine/failure_log.h"

namespace daylimit {

void FailureLog::Failed(const std::string& message) {
  if (last_ == message) return;
  last_ = message;
  log_.Failure(subject_ + ": " + message);
}

void FailureLog::Succeeded() {
  if (!last_) return;
  // Forgotten, so the same message is logged anew if it returns.
  last_.reset();
  log_.Info(subject_ + ": fine again");
}

}  // namespace daylimit
