/*
 * Reads the command line over the given defaults and, for a bad option or --help, prints the usage
 * and gives the exit code to end with.
 */
#include "guard/guard_options.h"

#include <cstdio>

namespace daylimit {

GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Moves i on to the value, so that the loop does not take it for an option; a missing or empty
    // value is refused.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) throw UsageError(option + " needs a value");
      return argv[++i];
    };
    if (option == "--foreground") {
      options.foreground = true;
    } else if (option == "--conf") {
      options.conf_path = value();
    } else if (option == "--state-dir") {
      options.state_folder = value();
    } else if (option == "--help" || option == "-h") {
      // Parsing goes on, so a bad option after --help still ends in the error and exit code 2.
      options.help = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  return options;
}

std::optional<int> ReadGuardCommandLine(int argc, const char* const* argv, const GuardOptions& defaults,
                                        GuardOptions& options) {
  try {
    options = ParseGuardOptions(argc, argv, defaults);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "daylimit-guard: %s\n%s", error.what(), kGuardUsage);
    return 2;
  }
  if (!options.help) return std::nullopt;
  std::fputs(kGuardUsage, stdout);
  return 0;
}

}  // namespace daylimit
