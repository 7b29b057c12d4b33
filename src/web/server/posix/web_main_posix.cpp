// daylimit-web on Linux, started by daylimit-web.socket as its own user.
#include <csignal>
#include <string>
#include <vector>

#include "web/server/web_program.h"

int main(int argc, char** argv) {
  // A browser that goes away mid-response must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  return daylimit::RunWebProgram(std::vector<std::string>(argv + 1, argv + argc));
}
