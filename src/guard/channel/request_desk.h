// The guard's requests for more time, kept in its own folder (requests.txt,
// root's or the administrators' alone), for every thread that takes or
// answers one: the channel's asker (the peer's account, as the system names
// it), the Windows message box that answered Yes, and the parent's page and
// verbs on the web channel. One at a time, under a lock, so that two never
// race on the file. A "yes" is the grant verb's, with its caps, on the
// files of the limit the request counts for.
//
// The answers are told to the asker by the guard's loop, not here:
// TakeAnswersToTell hands each one over once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guard/channel/thread_lock.h"
#include "guard/cli/guard_verbs.h"
#include "guard/requests/time_request.h"
#include "web/page/guard_link.h"

namespace daylimit {

class RequestDesk {
 public:
  // parent: the caller a "yes" grants as (root, an administrator).
  RequestDesk(System& system, GuardPaths paths, VerbCaller parent, std::function<GuardTime()> now);

  // asker: the account the system says asked (never one the request names).
  // amount as grant takes it, empty for kDefaultRequestSeconds. done false
  // with the refusal's words ("you have asked three times today").
  CallAnswer Ask(const std::string& asker, const std::string& amount, const std::string& words, bool chinese);
  // The last days' requests, newest first: the open ones and the answered.
  std::vector<TimeRequest> Requests(std::int64_t days = 14);
  // yes: amount as grant takes it, empty for the amount asked; a grant with
  // grant's caps on the request's limit. Refused for a request that is not
  // open.
  CallAnswer Answer(std::int32_t id, bool yes, const std::string& amount, bool chinese);
  // The requests answered since the last take, each once, for the loop to
  // tell their askers. At the first take of a new day it also closes in the
  // file what midnight closed, for the verbs that read the file itself.
  std::vector<TimeRequest> TakeAnswersToTell();

 private:
  System& system_;
  GuardPaths paths_;
  VerbCaller parent_;
  std::function<GuardTime()> now_;
  ThreadLock lock_;
  std::vector<TimeRequest> to_tell_;
  std::int64_t closed_to_day_ = 0;  // the day number midnight's closing was last done for
};

}  // namespace daylimit
