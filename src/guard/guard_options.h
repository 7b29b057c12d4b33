// The guard's command line:
//   daylimit-guard [--foreground] [--conf FILE] [--state-dir DIR] [--public-dir DIR]
//   daylimit-guard VERB [ARGUMENTS] [--conf FILE] [--state-dir DIR] [--public-dir DIR]
// With no verb it runs the guard; a verb (status, grant, history) answers a
// parent from the same files and ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "usage/errors.h"

namespace daylimit {

struct GuardOptions {
  std::string conf_path;      // the parent's conf.dat
  std::string state_folder;   // where the guard keeps its record, grant and history
  std::string public_folder;  // where every user reads its status; empty: the state folder
  bool foreground = false;    // Windows: a console program, not a service
  bool help = false;
  std::string verb;  // empty: run the guard
  std::vector<std::string> verb_arguments;
};

// The file names in the folders, which differ between systems only in the
// public folder (Linux /run/daylimit/status; Windows guard-status.txt in
// the data folder it shares with conf.dat).
struct PublicFileNames {
  const char* status;
  const char* notice;
};

// Every file of the guard and its verbs, from the options: with
// --state-dir, all of them in that folder.
struct GuardPaths {
  std::string conf;
  std::string record;   // with its copy beside it
  std::string grant;
  std::string history;  // with its copy beside it
  std::string status;
  std::string notice;
};
GuardPaths GuardPathsOf(const GuardOptions& options, const PublicFileNames& names);

// The usage: the options and every verb with its help line.
std::string GuardUsage();

class UsageError : public Error {
 public:
  using Error::Error;
};

// The options over the platform's defaults. Throws UsageError for an
// unknown option or verb, or an option without its value. The arguments
// after a verb are its own, but for the guard's --conf, --state-dir and --public-dir.
GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions defaults);

// The command line read into options, or the exit code of a run that ends
// here: 2 after telling a bad option and the usage, 0 after the usage for
// --help.
std::optional<int> ReadGuardCommandLine(int argc, const char* const* argv, const GuardOptions& defaults,
                                        GuardOptions& options);

}  // namespace daylimit
