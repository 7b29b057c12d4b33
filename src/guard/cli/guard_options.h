// The guard's command line:
//   daylimit-guard [--foreground] [--conf FILE] [--state-dir DIR] [--public-dir DIR]
//   daylimit-guard VERB [ARGUMENTS] [--account NAME] [--conf FILE] [--state-dir DIR] [--public-dir DIR]
// With no verb it runs the guard; a verb (status, grant, history, rules) answers a
// parent from the same files and ends, from one limited account's with --account.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guard/files/guard_paths.h"
#include "usage/errors.h"

namespace daylimit {

struct GuardOptions {
  std::string conf_path;      // the parent's conf.dat
  std::string rules_path;     // the parent's rules.txt; empty: beside conf.dat
  std::string state_folder;   // where the guard keeps its record, grant and history
  std::string public_folder;  // where every user reads its status; empty: the state folder
  bool foreground = false;    // Windows: a console program, not a service
  bool help = false;
  std::string verb;  // empty: run the guard
  std::vector<std::string> verb_arguments;
  std::optional<std::string> account;  // a verb's: a limited account's files, not the computer's
  // Where the channel for daylimit-web listens; empty: the system's own
  // (Linux: web.sock in the public folder; Windows: its named pipe).
  std::string channel;
};

// Every file of the guard and its verbs, from the options: with
// --state-dir alone, all of them in that folder.
GuardPaths GuardPathsOf(const GuardOptions& options, const PublicFileNames& names);

// Where the state folder and the public folder are one, the public one
// moved to a folder of its own beside it ("/srv/dl/state/" gives
// "/srv/dl/state-public"): the Linux guard makes its state folder root's
// alone (0700), and what every user reads must stay readable.
GuardOptions WithPublicFolderApart(GuardOptions options);

class UsageError : public Error {
 public:
  using Error::Error;
};

}  // namespace daylimit
