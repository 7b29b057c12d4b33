#include "guard/guard_options.h"

namespace daylimit {

GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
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
      options.help = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  return options;
}

}  // namespace daylimit
