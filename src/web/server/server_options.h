// daylimit-web's command line. The product runs it with none: systemd hands
// it the listening socket and the rest is the installed paths. The options
// are for tests, which run it on loopback against a guard of their own.
#pragma once

#include <string>
#include <vector>

#include "usage/errors.h"

namespace daylimit {

class OptionError : public Error {
 public:
  using Error::Error;
};

struct ServerOptions {
  std::string listen;         // "ADDR:PORT" or "[V6]:PORT"; empty: the socket systemd gives
  std::string channel;        // the guard's channel; empty: the installed one
  std::string cert_folder;    // empty: the installed one
  int idle_seconds = -1;      // -1: 300 when started by its socket, never otherwise; 0: never
  // Not a server: make the certificate in this folder when it has none of
  // its own, print its fingerprint and end. The Windows guard's `web on`
  // runs it, so that only daylimit-web.exe carries OpenSSL.
  std::string make_certificate;
  bool help = false;
};

// Throws OptionError naming what is wrong.
ServerOptions ParseServerOptions(const std::vector<std::string>& arguments);

struct ListenAddress {
  std::string address;  // without brackets
  int port = 0;
};
// Throws OptionError for anything but ADDR:PORT with a port of 0-65535.
ListenAddress ParseListenAddress(const std::string& text);

extern const char kServerUsage[];

}  // namespace daylimit
