// The parent's page as a pure function: a request in, a response out, over
// a GuardLink. No socket, no TLS, no HTTP parser: the server hands it what
// its library parsed, and sends what it answers. Every check the page makes
// is here, in this order: the Host names this computer (421, no guard
// call), the route and its method (404, 405), the size (413), the Origin of
// a POST (403), the device's cookie (401), its csrf (403); then the guard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "web/page/guard_link.h"
#include "web/page/web_exchange.h"

namespace daylimit {

inline constexpr const char* kDeviceCookie = "daylimit_device";
inline constexpr int kDeviceCookieSeconds = 31536000;  // a year
// How often page.js reads /api/status again.
inline constexpr int kRefreshSeconds = 5;

class WebSite {
 public:
  // hosts: this computer's names and addresses ("pc", "pc.local",
  // "localhost", "127.0.0.1", "::1" or "[::1]", ...); a Host header may
  // name each with or without the port. One given with a port ("pc:8427",
  // "[::1]:8427") is taken with that port only. now: UTC seconds.
  WebSite(GuardLink& guard, const std::vector<std::string>& hosts, int port, std::function<std::int64_t()> now);

  // Throws nothing for any request: a guard that cannot be reached is a 503.
  WebResponse Handle(const WebRequest& request);

  struct Call;

 private:
  WebResponse Route(Call& call);
  WebResponse Cards(Call& call);
  WebResponse PairForm(Call& call);
  WebResponse PairPost(Call& call);
  WebResponse GrantPost(Call& call);
  WebResponse EndPost(Call& call);
  WebResponse AnswerPost(Call& call);
  WebResponse Refused(Call& call, const CallAnswer& answer);
  WebResponse HistoryPage(Call& call);
  WebResponse HistoryCsvFile(Call& call);
  WebResponse RulesPage(Call& call);
  WebResponse RulesPost(Call& call);
  WebResponse DevicesPage(Call& call);
  WebResponse RevokePost(Call& call);
  WebResponse StatusJson(Call& call);
  WebResponse Script(Call& call);
  WebResponse Stylesheet(Call& call);

  struct RouteRow {
    const char* method;
    const char* path;
    bool needs_device;
    WebResponse (WebSite::*handle)(Call&);
  };
  static const RouteRow kRoutes[];

  GuardLink& guard_;
  std::vector<std::string> hosts_;  // lower case, with and without the port
  std::function<std::int64_t()> now_;
};

// The page's stylesheet and script, as served.
const std::string& PageStylesheet();
const std::string& PageScript();

}  // namespace daylimit
