// Asks the guard one call over its channel as daylimit-web does, through
// ChannelLink, and prints the answer: for the end-to-end tests of the
// channel (a Unix socket's path on Linux, a pipe's name on Windows).
//   channel_probe CHANNEL limits
//   channel_probe CHANNEL grant ACCOUNT AMOUNT
//   channel_probe CHANNEL raw LINE      (sends the line as it is, prints the answer line)
// Exit 0 with the answer on standard output; 3 with the LinkError's words
// on standard error; 2 for a usage it does not know.
#include <cstdio>
#include <string>

#include "web/link/channel_link.h"

int main(int argc, char** argv) {
  using namespace daylimit;
  if (argc < 3) return 2;
  ChannelLink link{std::string(argv[1])};
  const std::string call = argv[2];
  try {
    if (call == "limits" && argc == 3) {
      for (const LimitView& limit : link.Limits(false)) {
        std::printf("%s|%s|%s\n", limit.account.c_str(), limit.status ? "status" : "none", limit.words.c_str());
      }
      return 0;
    }
    if (call == "raw" && argc == 4) {
      std::printf("%s\n", ExchangeOverChannel(argv[1], std::string(argv[3]) + "\n").c_str());
      return 0;
    }
    if (call == "grant" && argc == 5) {
      const CallAnswer answer = link.Grant(argv[3], argv[4], false);
      std::printf("%s|%s\n", answer.done ? "done" : "refused", answer.words.c_str());
      return 0;
    }
  } catch (const LinkError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 2;
}
