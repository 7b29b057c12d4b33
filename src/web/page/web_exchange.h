// One request to the page and its response, as plain values: the page's
// core knows no socket, no TLS and no HTTP parser; the server hands it what
// the HTTP library parsed and sends back what it answers.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace daylimit {

// The server refuses anything larger or slower before the page sees it.
inline constexpr std::size_t kMostHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMostBodyBytes = 64 * 1024;
inline constexpr int kRequestSeconds = 10;       // a whole request, first byte to last
inline constexpr int kMostConnections = 16;      // at once; more wait or are closed

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent, e.g. "/pair?code=..."
  // Header names in lower case, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // the client's address, for the log only
};

struct WebResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the server's own
  std::string body;
};

}  // namespace daylimit
