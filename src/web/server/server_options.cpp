#include "web/server/server_options.h"

namespace daylimit {

const char kServerUsage[] =
    "usage: daylimit-web [--listen ADDR:PORT] [--channel PATH] [--cert-folder DIR] [--idle-seconds N]\n"
    "       daylimit-web --make-certificate DIR\n"
    "Serves the parent's page over HTTPS. Started by daylimit-web.socket; the options are for tests.\n"
    "--make-certificate makes the page's certificate in DIR, where it has none, and prints its fingerprint.\n";

namespace {

int ParseCount(const std::string& text, int most, const char* what) {
  if (text.empty() || text.size() > 6) throw OptionError(std::string("bad ") + what + ": " + text);
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw OptionError(std::string("bad ") + what + ": " + text);
    value = value * 10 + (c - '0');
  }
  if (value > most) throw OptionError(std::string("bad ") + what + ": " + text);
  return value;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw OptionError("--listen wants ADDR:PORT: " + text);
  ListenAddress listen;
  listen.address = text.substr(0, colon);
  if (listen.address.front() == '[') {
    if (listen.address.size() < 3 || listen.address.back() != ']') throw OptionError("--listen wants [ADDR]:PORT: " + text);
    listen.address = listen.address.substr(1, listen.address.size() - 2);
  }
  // Port 0: the system chooses, and the log says which (for tests).
  listen.port = ParseCount(text.substr(colon + 1), 65535, "port");
  return listen;
}

ServerOptions ParseServerOptions(const std::vector<std::string>& arguments) {
  ServerOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (i + 1 >= arguments.size()) throw OptionError(name == "" ? "empty option" : "unknown or incomplete option: " + name);
    const std::string& value = arguments[i + 1];
    if (name == "--listen") {
      ParseListenAddress(value);
      options.listen = value;
    } else if (name == "--channel") {
      options.channel = value;
    } else if (name == "--cert-folder") {
      options.cert_folder = value;
    } else if (name == "--idle-seconds") {
      options.idle_seconds = ParseCount(value, 86400, "--idle-seconds");
    } else if (name == "--make-certificate") {
      if (value.empty()) throw OptionError("--make-certificate wants a folder");
      options.make_certificate = value;
    } else {
      throw OptionError("unknown option: " + name);
    }
    ++i;
  }
  if (!options.make_certificate.empty() &&
      (!options.listen.empty() || !options.channel.empty() || !options.cert_folder.empty() || options.idle_seconds >= 0)) {
    throw OptionError("--make-certificate takes no other option");
  }
  return options;
}

}  // namespace daylimit
