// Runs a system tool whose absolute path was fixed when the program was
// built (the shutdown tool, systemctl), so that nothing in the environment
// changes what runs, and waits for its answer.
#pragma once

#include <string>
#include <vector>

namespace daylimit {

struct ToolAnswer {
  int exit_code = 0;
  std::string said;  // its output and errors, on one line
};

// Throws Error when the tool cannot be started, is ended by a signal, or
// has not answered within ten seconds.
ToolAnswer RunTool(const std::string& tool, std::vector<std::string> arguments);
// The same, and Error with what the tool said when it exits with a code other than 0.
void RunToolToSuccess(const std::string& tool, std::vector<std::string> arguments);

}  // namespace daylimit
