#include "guard/cli/command_line.h"

#include <cstdio>

#include "guard/cli/guard_verbs.h"

namespace daylimit {

std::string GuardUsage() {
  std::string usage =
      "usage: daylimit-guard [--foreground] [--conf FILE] [--rules FILE] [--state-dir DIR] [--public-dir DIR]\n"
      "       daylimit-guard VERB [ARGUMENTS] [--account NAME] [--conf FILE] [--rules FILE] [--state-dir DIR]\n"
      "                      [--public-dir DIR]\n"
      "Counts today's use of the computer from its uptime and shuts it down at the\n"
      "daily limit in conf.dat or at the end of the hours in rules.txt, keeping its\n"
      "own record.txt in the state folder.\n"
      "\nverbs:\n";
  for (const GuardVerb& verb : GuardVerbs()) {
    std::string line = "  " + std::string(verb.name) + " " + verb.arguments;
    line += std::string(line.size() < 30 ? 30 - line.size() : 2, ' ');
    usage += line + verb.help + "\n";
  }
  usage +=
      "\noptions:\n"
      "  --account NAME              with a verb: that account's status, grant, history or rules,\n"
      "                              an account the rules limit ([account NAME])\n"
      "  --conf FILE                 the parent's conf.dat\n"
      "  --rules FILE                the parent's rules (rules.txt beside conf.dat unless given)\n"
      "  --state-dir DIR             the guard's folder: record, grant, history and status\n"
      "  --public-dir DIR            where every user reads the status and the warnings\n"
      "                              (with --state-dir alone: on Linux DIR-public beside it,\n"
      "                              on Windows the state folder)\n"
      "  --channel PATH              where the guard answers daylimit-web (Linux: web.sock in the\n"
      "                              public folder; Windows: \\\\.\\pipe\\daylimit-guard-web)\n"
      "  --foreground                on Windows, run in the console rather than as a service\n"
      "  --help                      this text\n"
      "\nexit codes: 0 done, 1 failed (rules: the rules file is refused), 2 a bad verb, option,\n"
      "account, amount or time (rules --check: a bad line), 3 no guard running, 4 refused: only root\n"
      "or an administrator may grant or manage the page\n";
  return usage;
}

GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions options) {
  std::optional<std::string> public_folder;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) throw UsageError(option + " needs a value");
      return argv[++i];
    };
    if (option == "--conf") {
      options.conf_path = value();
    } else if (option == "--rules") {
      options.rules_path = value();
    } else if (option == "--state-dir") {
      options.state_folder = value();
      options.public_folder = options.state_folder;
    } else if (option == "--public-dir") {
      public_folder = value();
    } else if (option == "--channel") {
      options.channel = value();
    } else if (option == "--account") {
      if (options.account) throw UsageError("give --account once");
      options.account = value();
    } else if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (!options.verb.empty()) {
      options.verb_arguments.push_back(option);
    } else if (option == "--foreground") {
      options.foreground = true;
    } else if (FindGuardVerb(option)) {
      options.verb = option;
    } else if (!option.empty() && option[0] == '-') {
      throw UsageError("unknown option " + option);
    } else {
      throw UsageError("unknown verb " + option);
    }
  }
  if (public_folder) options.public_folder = *public_folder;
  if (options.account && options.verb.empty() && !options.help) {
    throw UsageError("--account goes with a verb: status, grant, history or rules");
  }
  return options;
}

std::optional<int> ReadGuardCommandLine(int argc, const char* const* argv, const GuardOptions& defaults,
                                        GuardOptions& options) {
  try {
    options = ParseGuardOptions(argc, argv, defaults);
  } catch (const UsageError& error) {
    // The error and usage go to stderr, while a requested usage goes to stdout.
    std::fprintf(stderr, "daylimit-guard: %s\n%s", error.what(), GuardUsage().c_str());
    return 2;
  }
  if (!options.help) return std::nullopt;
  std::fputs(GuardUsage().c_str(), stdout);
  return 0;
}

}  // namespace daylimit
