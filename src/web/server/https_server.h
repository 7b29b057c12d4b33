// The HTTPS listener: Boost.Beast over Asio with OpenSSL, on one thread.
// It enforces the request limits of web_exchange.h before the page sees a
// byte: the header and body sizes through Beast's parser, a deadline for
// each request from its first byte to the response's last, and at most
// kMostConnections at once (the next waits in the listen queue). Each
// request parsed whole is handed to the page as a WebRequest.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "web/page/web_exchange.h"
#include "web/server/socket_activation.h"
#include "web/server/server_options.h"
#include "web/tls/certificate.h"

namespace daylimit {

using PageHandler = std::function<WebResponse(const WebRequest&)>;
// A line for the log (stderr). Never given a token, a code or a query.
using ServerLog = std::function<void(const std::string&)>;

struct ServerSettings {
  std::optional<ActivatedSocket> activated;  // else listen on `listen`
  ListenAddress listen;
  CertificatePem certificate;
  int idle_seconds = 0;  // 0: never ends by itself
  // For tests of the limits; the product keeps web_exchange.h's.
  int request_seconds = kRequestSeconds;
};

class HttpsServer {
 public:
  // Binds (or adopts) the socket and loads the certificate: throws
  // TlsError for a certificate OpenSSL refuses, std::system_error for a
  // socket that cannot be had.
  HttpsServer(const ServerSettings& settings, ServerLog log);
  ~HttpsServer();

  // The port it listens on, for the Host list.
  int port() const;
  // The page, given once the port is known; before that nothing is served.
  void SetPage(PageHandler page);

  // Serves until stopped by SIGTERM/SIGINT or, with idle_seconds, until
  // that long has passed with no connection open.
  void Run();
  // From the service manager's thread on Windows, where Asio keeps its
  // locks (on Linux it runs without them: call it on Run's thread there).
  // Run returns soon after.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace daylimit
