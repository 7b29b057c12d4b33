// The page's core without a network: requests in, responses out, over a
// fake guard whose pairing and devices are the guard's own files in a temp
// folder, with a clock the test sets.
#include "web/page/web_site.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "guard/cli/status_table.h"
#include "guard/files/web_devices.h"
#include "support/fake_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

constexpr const char* kPairingFile = "web-pairing.txt";
constexpr const char* kDevicesFile = "web-devices.txt";
constexpr const char* kHost = "pc:8427";
constexpr const char* kOrigin = "https://pc:8427";
constexpr const char* kNastyName = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>";

// Records every call; pairs and finds devices through the guard's own files.
class FakeGuard : public GuardLink {
 public:
  FakeGuard(System& system, const std::int64_t& now) : system_(system), now_(now) {}

  std::vector<LimitView> Limits(bool chinese) override {
    Called(std::string("limits") + (chinese ? " zh" : ""));
    return limits;
  }
  std::vector<HistoryDay> History(const std::string& account) override {
    Called("history " + account);
    return history;
  }
  RulesView Rules(bool) override {
    Called("rules");
    return rules;
  }
  std::vector<RulesProblem> CheckRules(const std::string& text, bool) override {
    Called("check " + text);
    return problems;
  }
  CallAnswer InstallRules(const std::string& text, bool) override {
    Called("install " + text);
    return answer;
  }
  CallAnswer Grant(const std::string& account, const std::string& amount, bool) override {
    Called("grant " + account + " " + amount);
    return answer;
  }
  CallAnswer EndToday(const std::string& account, bool) override {
    Called("end " + account);
    return answer;
  }
  PairAnswer Pair(const std::string& code, const std::string& device_name) override {
    Called("pair");
    return TryPair(system_, kPairingFile, kDevicesFile, code, device_name, now_);
  }
  std::optional<PairedDevice> Device(const std::string& token) override {
    Called("device");
    return FindDevice(system_, kDevicesFile, token);
  }
  std::vector<PairedDevice> Devices() override {
    Called("devices");
    return ReadDevices(system_, kDevicesFile);
  }
  bool Revoke(const std::string& id) override {
    Called("revoke " + id);
    return RevokeDevice(system_, kDevicesFile, id);
  }
  std::vector<TimeRequest> Requests(std::int64_t days) override {
    Called("requests " + std::to_string(days));
    return requests;
  }
  CallAnswer AnswerRequest(std::int32_t id, bool yes, const std::string& amount, bool) override {
    Called("answer " + std::to_string(id) + (yes ? " yes " : " no ") + amount);
    return answer;
  }

  std::vector<LimitView> limits;
  std::vector<HistoryDay> history;
  RulesView rules;
  std::vector<RulesProblem> problems;
  std::vector<TimeRequest> requests;
  CallAnswer answer{true, "granted"};
  bool unreachable = false;
  std::vector<std::string> calls;

 private:
  void Called(const std::string& call) {
    if (unreachable) throw LinkError("no guard");
    calls.push_back(call);
  }
  System& system_;
  const std::int64_t& now_;
};

GuardStatus StatusOf(const std::string& account, std::int32_t total, std::optional<std::int32_t> limit,
                     std::int64_t updated) {
  GuardStatus status;
  status.date = {2027, 1, 3, 0};
  status.total = total;
  status.limit = limit;
  if (limit) status.left = *limit - total;
  status.end = limit ? kEndLimit : "";
  status.account = account;
  status.updated = updated;
  return status;
}

std::optional<std::string> HeaderOf(const WebResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The guard's zone is UTC+8 in these: its day 2027-01-03 began at
// 2027-01-02 16:00 UTC, and its status says the day ends 24 h later.
constexpr std::int64_t kGuardMidnight = 1798898400;
constexpr const char* kChildsWords = "<script>alert(3)</script> please, the castle is nearly done";

TimeRequest RequestOf(std::int32_t id, const std::string& asker, const std::string& limit, std::int32_t seconds,
                      std::int64_t into_day, RequestState state = RequestState::kOpen, std::int32_t granted = 0) {
  TimeRequest request;
  request.id = id;
  request.day = {2027, 1, 3, 0};
  request.asker = asker;
  request.limit = limit;
  request.seconds = seconds;
  request.asked_at = kGuardMidnight + into_day;
  request.state = state;
  request.granted = granted;
  if (state != RequestState::kOpen && state != RequestState::kClosed) request.answered_at = request.asked_at + 60;
  return request;
}

// The card of that account, from its section's start to the next one's.
std::string CardIn(const std::string& body, const std::string& account) {
  const std::size_t start = body.find("<section class=\"card\" data-account=\"" + account + "\"");
  if (start == std::string::npos) return "";
  const std::size_t end = body.find("</section>", start);
  return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class WebSiteTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    guard_.limits = {
        {"", StatusOf("", 4320, 7200, now_), "today 1 h 12 min of 2 h, 48 min left"},
        {"anna", StatusOf("anna", 1800, 3600, now_), "account anna: today 30 min of 1 h, 30 min left"},
        {kNastyName, StatusOf(kNastyName, 60, std::nullopt, now_), std::string("account ") + kNastyName},
    };
    guard_.limits[0].status->midnight = kGuardMidnight + 86400;
    const PairAnswer paired = PairWith(NewPairing(system_, kPairingFile, now_), "Mum's phone");
    ASSERT_EQ(paired.result, PairResult::kPaired);
    token_ = paired.token;
    device_ = paired.device;
    guard_.calls.clear();
  }

  PairAnswer PairWith(const std::string& code, const std::string& name) {
    return TryPair(system_, kPairingFile, kDevicesFile, code, name, now_);
  }

  WebRequest Get(const std::string& target, const std::optional<std::string>& token) const {
    WebRequest request{"GET", target, {{"host", kHost}}, "", "127.0.0.1"};
    if (token) request.headers.emplace_back("cookie", std::string(kDeviceCookie) + "=" + *token);
    return request;
  }
  WebRequest Get(const std::string& target) const { return Get(target, token_); }

  WebRequest Post(const std::string& target, const std::string& body,
                  const std::optional<std::string>& token) const {
    WebRequest request{"POST", target,
                       {{"host", kHost}, {"origin", kOrigin}, {"content-type", "application/x-www-form-urlencoded"}},
                       body, "127.0.0.1"};
    if (token) request.headers.emplace_back("cookie", std::string(kDeviceCookie) + "=" + *token);
    return request;
  }
  WebRequest Post(const std::string& target, const std::string& body) const { return Post(target, body, token_); }

  std::string Csrf() const { return "csrf=" + device_.csrf; }

  testing::FakeSystem system_;
  std::int64_t now_ = 1798970400;  // 2027-01-03 12:00 UTC
  FakeGuard guard_{system_, now_};
  WebSite site_{guard_, {"pc", "pc.local", "localhost", "127.0.0.1", "::1", "192.168.1.20", "fe80::1"}, 8427,
                [this] { return now_; }};
  std::string token_;
  PairedDevice device_;
};

TEST_F(WebSiteTest, OnlyThisComputersNamesAreAnsweredAndAnotherGetsNoGuardCall) {
  static constexpr std::array<std::pair<std::string_view, int>, 16> kHosts{{
      {"pc:8427", 200},
      {"PC:8427", 200},
      {"pc", 200},
      {"pc.local:8427", 200},
      {"localhost:8427", 200},
      {"127.0.0.1:8427", 200},
      {"[::1]:8427", 200},
      {"[fe80::1]:8427", 200},
      {"192.168.1.20:8427", 200},
      {"evil.example", 421},  // DNS rebinding: the attacker's name, this computer's address
      {"evil.example:8427", 421},
      {"pc:8428", 421},
      {"pc.evil.example:8427", 421},
      {"::1", 421},
      {"127.0.0.2:8427", 421},
      {"", 400},
  }};
  for (const auto& [host, status] : kHosts) {
    SCOPED_TRACE(std::string(host));
    guard_.calls.clear();
    WebRequest request = Get("/");
    request.headers[0].second = std::string(host);
    EXPECT_EQ(site_.Handle(request).status, status);
    if (status != 200) {
      EXPECT_TRUE(guard_.calls.empty());
    }
  }
  WebRequest none = Get("/");
  none.headers.erase(none.headers.begin());
  EXPECT_EQ(site_.Handle(none).status, 400);
  WebRequest two = Get("/");
  two.headers.emplace_back("host", "evil.example");
  EXPECT_EQ(site_.Handle(two).status, 400);
  guard_.calls.clear();
  WebRequest forged = Post("/grant", "account=&amount=30m&" + Csrf());
  forged.headers[0].second = "evil.example:8427";
  forged.headers[1].second = "https://evil.example:8427";
  EXPECT_EQ(site_.Handle(forged).status, 421);
  EXPECT_TRUE(guard_.calls.empty());
}

TEST_F(WebSiteTest, HostsGivenWithTheirPortAreTakenWithThatPortOnly) {
  WebSite site(guard_, {"PC:8427", "pc", "[::1]:8427", "[fe80::2]", "fe80::3", "10.0.0.2:8427"}, 8427,
               [this] { return now_; });
  static constexpr std::array<std::pair<std::string_view, int>, 12> kHosts{{
      {"pc:8427", 200},
      {"pc", 200},
      {"[::1]:8427", 200},
      {"[::1]", 421},
      {"[fe80::2]", 200},
      {"[fe80::2]:8427", 200},
      {"[fe80::3]:8427", 200},
      {"10.0.0.2:8427", 200},
      {"10.0.0.2", 421},
      {"[pc:8427]", 421},
      {"pc:8427:8427", 421},
      {"10.0.0.2:8427:8427", 421},
  }};
  for (const auto& [host, status] : kHosts) {
    SCOPED_TRACE(std::string(host));
    WebRequest request = Get("/");
    request.headers[0].second = std::string(host);
    EXPECT_EQ(site.Handle(request).status, status);
  }
}

TEST_F(WebSiteTest, EveryRouteAnswersAPairedDevice) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRoutes{{
      {"/", "text/html; charset=utf-8"},
      {"/pair?code=ABC", "text/html; charset=utf-8"},
      {"/history", "text/html; charset=utf-8"},
      {"/history?account=anna", "text/html; charset=utf-8"},
      {"/history.csv?account=anna", "text/csv; charset=utf-8"},
      {"/rules", "text/html; charset=utf-8"},
      {"/devices", "text/html; charset=utf-8"},
      {"/api/status", "application/json; charset=utf-8"},
      {"/page.js", "text/javascript; charset=utf-8"},
  }};
  for (const auto& [target, type] : kRoutes) {
    SCOPED_TRACE(std::string(target));
    const WebResponse response = site_.Handle(Get(std::string(target)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(HeaderOf(response, "Content-Type"), type);
  }
  EXPECT_EQ(HeaderOf(site_.Handle(Get("/page.css", std::nullopt)), "Content-Type"), "text/css; charset=utf-8");
}

TEST_F(WebSiteTest, AnUnknownPathIs404AndAWrongMethod405) {
  static constexpr std::array<std::tuple<std::string_view, std::string_view, int, std::string_view>, 9> kCases{{
      {"GET", "/nothing", 404, ""},
      {"GET", "/grant", 405, "POST"},
      {"POST", "/", 405, "GET"},
      {"DELETE", "/devices", 405, "GET"},
      {"HEAD", "/rules", 405, "GET, POST"},
      {"PUT", "/pair", 405, "GET, POST"},
      {"GET", "/%70air", 404, ""},
      {"GET", "https://pc:8427/", 400, ""},
      {"GET", "/answer", 405, "POST"},
  }};
  for (const auto& [method, target, status, allow] : kCases) {
    SCOPED_TRACE(std::string(method) + " " + std::string(target));
    WebRequest request = Get(std::string(target));
    request.method = std::string(method);
    const WebResponse response = site_.Handle(request);
    EXPECT_EQ(response.status, status);
    if (!allow.empty()) {
      EXPECT_EQ(HeaderOf(response, "Allow"), allow);
    }
  }
}

TEST_F(WebSiteTest, EveryResponseCarriesThePolicyHeaders) {
  for (const WebRequest& request : {Get("/"), Get("/nothing"), Get("/", std::nullopt), Get("/page.js"),
                                    Post("/grant", "amount=30m&account=&csrf=wrong")}) {
    SCOPED_TRACE(request.target);
    const WebResponse response = site_.Handle(request);
    EXPECT_EQ(HeaderOf(response, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "frame-ancestors 'none'; form-action 'self'; base-uri 'none'");
    EXPECT_EQ(HeaderOf(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(HeaderOf(response, "Referrer-Policy"), "same-origin");
    EXPECT_EQ(HeaderOf(response, "Cache-Control"), "no-store");
  }
  WebRequest wrong_host = Get("/");
  wrong_host.headers[0].second = "evil.example";
  EXPECT_TRUE(HeaderOf(site_.Handle(wrong_host), "Content-Security-Policy"));
}

TEST_F(WebSiteTest, NoPageHasInlineScriptOrStyle) {
  guard_.limits.pop_back();  // a name with " onerror=" in it, quoted as text
  guard_.history = {{{2027, 1, 3, 0}, 4320, 7200, 600}};
  guard_.rules = {"limit all 2h\n", "mon 2 h\n"};
  guard_.requests = {RequestOf(2, "anna", "anna", 900, 3600), RequestOf(1, "anna", "anna", 900, 60, RequestState::kNo)};
  guard_.requests[0].words = "\" onclick=\"alert(1)";
  for (const char* target : {"/", "/pair?code=X", "/history", "/rules", "/devices"}) {
    SCOPED_TRACE(target);
    const std::string body = site_.Handle(Get(target)).body;
    EXPECT_FALSE(Has(body, "<script>")) << body;
    EXPECT_FALSE(Has(body, " style=")) << body;
    EXPECT_FALSE(std::regex_search(body, std::regex(R"(<[^>]*\son[a-z]+\s*=)"))) << "an event handler attribute";
    EXPECT_FALSE(Has(body, "http://") || Has(body, "https://")) << "nothing from elsewhere";
    EXPECT_TRUE(Has(body, "<script src=\"/page.js\" defer></script>"));
  }
}

TEST_F(WebSiteTest, TheCardsShowEveryLimitWithItsButtons) {
  const WebResponse response = site_.Handle(Get("/"));
  ASSERT_EQ(response.status, 200);
  EXPECT_TRUE(Has(response.body, "This computer"));
  EXPECT_TRUE(Has(response.body, "today 1 h 12 min of 2 h, 48 min left"));
  EXPECT_TRUE(Has(response.body, "data-account=\"anna\""));
  EXPECT_TRUE(Has(response.body, "account anna: today 30 min of 1 h, 30 min left"));
  for (const char* amount : {"15m", "30m", "1h", "-15m"}) {
    EXPECT_TRUE(Has(response.body, std::string("name=\"amount\" value=\"") + amount + "\"")) << amount;
  }
  EXPECT_TRUE(Has(response.body, "action=\"/end\""));
  EXPECT_TRUE(Has(response.body, "name=\"csrf\" value=\"" + device_.csrf + "\""));
  EXPECT_TRUE(Has(response.body, "href=\"/history?account=anna\""));
  EXPECT_EQ(guard_.calls, (std::vector<std::string>{"device", "limits", "requests 14"}));
}

TEST_F(WebSiteTest, AStatusNoLongerWrittenIsAGuardNotRunning) {
  guard_.limits[0].status->updated = now_ - kStatusFreshSeconds - 1;
  const std::string body = site_.Handle(Get("/")).body;
  EXPECT_TRUE(Has(body, "The guard is not running on this computer."));
  EXPECT_FALSE(Has(body, "today 1 h 12 min of 2 h, 48 min left"));
}

TEST_F(WebSiteTest, AScriptInAnAccountsNameIsShownAsText) {
  guard_.history = {{{2027, 1, 3, 0}, 60, std::nullopt, 0}};
  guard_.limits[2].words = std::string("account ") + kNastyName;
  const std::string escaped = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=alert(2)&gt;";
  for (const std::string& target : {std::string("/"), std::string("/history?account=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                                                                     "%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(2)%3E")}) {
    SCOPED_TRACE(target);
    const std::string body = site_.Handle(Get(target)).body;
    EXPECT_FALSE(Has(body, "<script>alert")) << body;
    EXPECT_FALSE(Has(body, "<img src=x")) << body;
    EXPECT_TRUE(Has(body, escaped)) << body;
  }
  EXPECT_NE(std::find(guard_.calls.begin(), guard_.calls.end(), std::string("history ") + kNastyName),
            guard_.calls.end());
  guard_.rules = {std::string("[account ") + kNastyName + "]\n</textarea><script>x</script>", ""};
  const std::string rules = site_.Handle(Get("/rules")).body;
  EXPECT_FALSE(Has(rules, "</textarea><script>")) << rules;
  EXPECT_TRUE(Has(rules, "&lt;/textarea&gt;&lt;script&gt;"));
}

TEST_F(WebSiteTest, AGrantNeedsTheDevicesCsrfAndThisPagesOrigin) {
  struct Case {
    const char* what;
    std::optional<std::string> origin;
    std::string body;
    int status;
  };
  const std::vector<Case> cases{
      {"right", kOrigin, "account=anna&amount=30m&" + Csrf(), 303},
      {"another site's form", "https://evil.example", "account=anna&amount=30m&" + Csrf(), 403},
      {"plain http", "http://pc:8427", "account=anna&amount=30m&" + Csrf(), 403},
      {"an opaque origin", "null", "account=anna&amount=30m&" + Csrf(), 403},
      {"no origin", std::nullopt, "account=anna&amount=30m&" + Csrf(), 403},
      {"another port", "https://pc:8428", "account=anna&amount=30m&" + Csrf(), 403},
      {"no csrf", kOrigin, "account=anna&amount=30m", 403},
      // Its first letter changed: a random one may be an "x" already.
      {"a wrong csrf", kOrigin, std::string("account=anna&amount=30m&csrf=") + (device_.csrf[0] == 'x' ? 'y' : 'x') +
                                    device_.csrf.substr(1), 403},
      {"a short csrf", kOrigin, "account=anna&amount=30m&csrf=" + device_.csrf.substr(1), 403},
      {"an empty csrf", kOrigin, "account=anna&amount=30m&csrf=", 403},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    guard_.calls.clear();
    WebRequest request = Post("/grant", row.body);
    request.headers.erase(request.headers.begin() + 1);
    if (row.origin) request.headers.emplace_back("origin", *row.origin);
    EXPECT_EQ(site_.Handle(request).status, row.status);
    const bool granted =
        std::find(guard_.calls.begin(), guard_.calls.end(), "grant anna 30m") != guard_.calls.end();
    EXPECT_EQ(granted, row.status == 303);
  }
}

TEST_F(WebSiteTest, AGrantTakenLeadsBackToTheCardsAndARefusalSaysWhy) {
  const WebResponse response = site_.Handle(Post("/grant", "account=anna&amount=30m&" + Csrf()));
  EXPECT_EQ(response.status, 303);  // a reload of the cards cannot give the time twice
  EXPECT_EQ(HeaderOf(response, "Location"), "/");
  EXPECT_EQ(guard_.calls, (std::vector<std::string>{"device", "grant anna 30m"}));

  guard_.answer = {false, "more than a day: refused"};
  const WebResponse refused = site_.Handle(Post("/grant", "account=&amount=25h&" + Csrf()));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(Has(refused.body, "more than a day: refused"));
  EXPECT_TRUE(Has(refused.body, "data-account=\"anna\""));  // with the cards, to try again

  for (const char* amount : {"", "30m%3B%20rm", "1h%0Aend", "12345678901234567"}) {
    SCOPED_TRACE(amount);
    guard_.calls.clear();
    EXPECT_EQ(site_.Handle(Post("/grant", std::string("account=&amount=") + amount + "&" + Csrf())).status, 400);
    EXPECT_EQ(guard_.calls, std::vector<std::string>{"device"});
  }
}

TEST_F(WebSiteTest, EndTodayAsksTheGuard) {
  const WebResponse response = site_.Handle(Post("/end", "account=anna&" + Csrf()));
  EXPECT_EQ(response.status, 303);
  EXPECT_EQ(guard_.calls, (std::vector<std::string>{"device", "end anna"}));
  guard_.answer = {false, "no daily limit: nothing to end"};
  const WebResponse refused = site_.Handle(Post("/end", "account=&" + Csrf()));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(Has(refused.body, "no daily limit: nothing to end"));
  EXPECT_EQ(site_.Handle(Post("/end", "account=anna")).status, 403);
}

TEST_F(WebSiteTest, AFormThatIsNotUrlEncodedIsRefused) {
  WebRequest request = Post("/grant", "account=&amount=30m&" + Csrf());
  request.headers[2].second = "text/plain";
  guard_.calls.clear();
  EXPECT_EQ(site_.Handle(request).status, 400);
  EXPECT_TRUE(guard_.calls.empty());
  request.headers[2].second = "application/x-www-form-urlencoded; charset=UTF-8";
  EXPECT_EQ(site_.Handle(request).status, 303);
}

TEST_F(WebSiteTest, WithoutAPairedDeviceEveryPageSaysHowToPair) {
  RevokeDevice(system_, kDevicesFile, "nothing");
  struct Case {
    const char* what;
    std::optional<std::string> token;
  };
  const std::vector<Case> cases{{"no cookie", std::nullopt},
                                {"an empty token", ""},
                                {"a made-up token", std::string(43, 'A')},
                                {"the stored hash", Sha256Hex(token_)}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    for (const char* target : {"/", "/history", "/history.csv", "/rules", "/devices"}) {
      SCOPED_TRACE(target);
      const WebResponse response = site_.Handle(Get(target, row.token));
      EXPECT_EQ(response.status, 401);
      EXPECT_TRUE(Has(response.body, "daylimit-guard web pair"));
    }
    const WebResponse api = site_.Handle(Get("/api/status", row.token));
    EXPECT_EQ(api.status, 401);
    EXPECT_EQ(nlohmann::json::parse(api.body)["error"], "not paired");
    guard_.calls.clear();
    EXPECT_EQ(site_.Handle(Post("/grant", "account=&amount=30m&" + Csrf(), row.token)).status, 401);
    for (const std::string& call : guard_.calls) EXPECT_NE(call.rfind("grant", 0), 0u) << call;
  }
}

TEST_F(WebSiteTest, PairingSetsTheCookieOnceForTheRightCode) {
  const std::string code = NewPairing(system_, kPairingFile, now_);
  const WebResponse form = site_.Handle(Get("/pair?code=" + code, std::nullopt));
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Has(form.body, "name=\"code\" autocomplete=\"off\" autocapitalize=\"characters\" required value=\"" +
                                 code + "\""));

  const WebResponse paired = site_.Handle(Post("/pair", "code=" + code + "&name=Dad%27s+phone", std::nullopt));
  ASSERT_EQ(paired.status, 303);
  EXPECT_EQ(HeaderOf(paired, "Location"), "/");
  const std::optional<std::string> cookie = HeaderOf(paired, "Set-Cookie");
  ASSERT_TRUE(cookie);
  const std::string head = std::string(kDeviceCookie) + "=";
  ASSERT_EQ(cookie->rfind(head, 0), 0u);
  const std::string token = cookie->substr(head.size(), cookie->find(';') - head.size());
  EXPECT_EQ(cookie->substr(head.size() + token.size()),
            "; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=31536000");
  EXPECT_FALSE(Has(ReadBytes(kDevicesFile), token));

  const WebResponse cards = site_.Handle(Get("/devices", token));
  EXPECT_EQ(cards.status, 200);
  EXPECT_TRUE(Has(cards.body, "Dad&#39;s phone</span> <span class=\"mine\">"));

  const WebResponse again = site_.Handle(Post("/pair", "code=" + code + "&name=Child", std::nullopt));
  EXPECT_EQ(again.status, 429);
  EXPECT_FALSE(HeaderOf(again, "Set-Cookie"));
}

TEST_F(WebSiteTest, TheFifthWrongCodeClosesThePairing) {
  const std::string code = NewPairing(system_, kPairingFile, now_);
  std::string wrong = code;
  wrong[1] = wrong[1] == 'Z' ? 'Y' : 'Z';
  for (int attempt = 1; attempt < kMostWrongCodes; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(site_.Handle(Post("/pair", "code=" + wrong + "&name=x", std::nullopt)).status, 403);
  }
  EXPECT_EQ(site_.Handle(Post("/pair", "code=" + wrong + "&name=x", std::nullopt)).status, 429);  // the fifth
  const WebResponse right = site_.Handle(Post("/pair", "code=" + code + "&name=x", std::nullopt));
  EXPECT_EQ(right.status, 429);
  EXPECT_FALSE(HeaderOf(right, "Set-Cookie"));
}

TEST_F(WebSiteTest, ACodeOlderThanTenMinutesPairsNothing) {
  const std::string code = NewPairing(system_, kPairingFile, now_);
  now_ += kPairingSeconds;
  const WebResponse response = site_.Handle(Post("/pair", "code=" + code + "&name=x", std::nullopt));
  EXPECT_EQ(response.status, 403);
  EXPECT_TRUE(Has(response.body, "older than 10 minutes"));
  EXPECT_FALSE(HeaderOf(response, "Set-Cookie"));
}

TEST_F(WebSiteTest, APairingFormFromAnotherSiteIsRefusedUncounted) {
  const std::string code = NewPairing(system_, kPairingFile, now_);
  for (int attempt = 0; attempt < 10; ++attempt) {
    WebRequest request = Post("/pair", "code=WRONGCODE2&name=x", std::nullopt);
    request.headers[1].second = "https://evil.example";
    EXPECT_EQ(site_.Handle(request).status, 403);
  }
  EXPECT_EQ(ParsePairing(ReadBytes(kPairingFile))->wrong, 0);
  EXPECT_EQ(site_.Handle(Post("/pair", "code=" + code + "&name=x", std::nullopt)).status, 303);
}

TEST_F(WebSiteTest, ARevokedTokenIsRefusedAtItsNextRequest) {
  const PairAnswer other = PairWith(NewPairing(system_, kPairingFile, now_), "Dad");
  ASSERT_EQ(other.result, PairResult::kPaired);

  const WebResponse list = site_.Handle(Get("/devices"));
  EXPECT_TRUE(Has(list.body, "Mum&#39;s phone"));
  EXPECT_TRUE(Has(list.body, "name=\"id\" value=\"" + other.device.id + "\""));

  EXPECT_EQ(site_.Handle(Post("/revoke", "id=" + other.device.id + "&" + Csrf())).status, 200);
  EXPECT_EQ(site_.Handle(Get("/", other.token)).status, 401);
  EXPECT_EQ(site_.Handle(Post("/revoke", "id=" + other.device.id + "&" + Csrf())).status, 400);

  const WebResponse own = site_.Handle(Post("/revoke", "id=" + device_.id + "&" + Csrf()));
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(HeaderOf(own, "Set-Cookie"),
            std::string(kDeviceCookie) + "=; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=0");
  EXPECT_EQ(site_.Handle(Get("/")).status, 401);
  EXPECT_EQ(site_.Handle(Post("/grant", "account=&amount=1h&" + Csrf())).status, 401);
}

TEST_F(WebSiteTest, AnOversizedRequestIsRefusedBeforeTheGuardIsAsked) {
  guard_.calls.clear();
  const std::string big = "text=" + std::string(kMostBodyBytes, 'x') + "&" + Csrf();
  EXPECT_EQ(site_.Handle(Post("/rules", big)).status, 413);
  EXPECT_TRUE(guard_.calls.empty());
  WebRequest headers = Get("/");
  headers.headers.emplace_back("x-filler", std::string(kMostHeaderBytes, 'x'));
  EXPECT_EQ(site_.Handle(headers).status, 413);
  EXPECT_TRUE(guard_.calls.empty());

  const std::string most = "text=" + std::string(kMostBodyBytes - 6 - Csrf().size(), 'x') + "&" + Csrf();
  ASSERT_EQ(most.size(), kMostBodyBytes);
  EXPECT_EQ(site_.Handle(Post("/rules", most)).status, 200);
}

TEST_F(WebSiteTest, RulesAreCheckedFirstAndABadTextIsRefusedWhole) {
  guard_.problems = {{2, "unknown word \"limt\""}, {5, "<b>not a day</b>"}};
  const WebResponse refused = site_.Handle(Post("/rules", "text=limit+all+2h%0D%0Alimt+mon+1h&" + Csrf()));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(Has(refused.body, "line 2</span>: unknown word &quot;limt&quot;"));
  EXPECT_TRUE(Has(refused.body, "line 5</span>: &lt;b&gt;not a day&lt;/b&gt;"));
  EXPECT_TRUE(Has(refused.body, "refused as a whole"));
  EXPECT_TRUE(Has(refused.body, ">\nlimit all 2h\r\nlimt mon 1h</textarea>"));  // the text kept to mend
  EXPECT_EQ(guard_.calls, (std::vector<std::string>{"device", "check limit all 2h\r\nlimt mon 1h"}));

  guard_.problems.clear();
  guard_.answer = {true, "rules saved"};
  guard_.rules = {"limit all 2h\r\n", "Mon  2 h"};
  guard_.calls.clear();
  const WebResponse saved = site_.Handle(Post("/rules", "text=limit+all+2h%0D%0A&" + Csrf()));
  EXPECT_EQ(saved.status, 200);
  EXPECT_TRUE(Has(saved.body, "rules saved"));
  EXPECT_TRUE(Has(saved.body, "<pre class=\"table\">Mon  2 h</pre>"));
  EXPECT_EQ(guard_.calls,
            (std::vector<std::string>{"device", "check limit all 2h\r\n", "install limit all 2h\r\n", "rules"}));

  guard_.answer = {false, "rules.txt cannot be written"};
  const WebResponse failed = site_.Handle(Post("/rules", "text=week+10h&" + Csrf()));
  EXPECT_EQ(failed.status, 400);
  EXPECT_TRUE(Has(failed.body, "rules.txt cannot be written"));
}

TEST_F(WebSiteTest, TheWordsAreChineseWhenTheBrowserAsks) {
  WebRequest request = Get("/");
  request.headers.emplace_back("accept-language", "zh-CN,zh;q=0.9,en;q=0.8");
  const WebResponse response = site_.Handle(request);
  EXPECT_TRUE(Has(response.body, "<html lang=\"zh-CN\">"));
  EXPECT_TRUE(Has(response.body, "这台电脑"));
  EXPECT_TRUE(Has(response.body, "现在结束今天"));
  EXPECT_TRUE(Has(response.body, "+15 分钟"));
  EXPECT_EQ(guard_.calls[1], "limits zh");
  EXPECT_TRUE(Has(site_.Handle(Get("/")).body, "<html lang=\"en\">"));
}

TEST_F(WebSiteTest, TheStatusAsJsonHasTheFiguresOfEveryLimit) {
  const WebResponse response = site_.Handle(Get("/api/status"));
  ASSERT_EQ(response.status, 200);
  const nlohmann::json status = nlohmann::json::parse(response.body);
  ASSERT_EQ(status["limits"].size(), 3u);
  const nlohmann::json& computer = status["limits"][0];
  EXPECT_EQ(computer["account"], "");
  EXPECT_EQ(computer["used"], 4320);
  EXPECT_EQ(computer["limit"], 7200);
  EXPECT_EQ(computer["left"], 2880);
  EXPECT_EQ(computer["end"], "limit");
  EXPECT_EQ(computer["running"], true);
  EXPECT_EQ(computer["shown"]["left"], "48 min");
  EXPECT_EQ(status["limits"][1]["account"], "anna");
  EXPECT_EQ(status["limits"][2]["account"], kNastyName);
  EXPECT_TRUE(status["limits"][2]["limit"].is_null());
  EXPECT_EQ(status["refresh"], kRefreshSeconds);
}

// The figures as `status`'s table says them, to the minute: use and the
// limit rounded down, what is left rounded up and never below nothing.
TEST_F(WebSiteTest, TheCardsFiguresAreTheStatusTablesCells) {
  static constexpr struct {
    std::int32_t total;
    std::int32_t limit;
    std::int32_t extra;
    const char* used;
    const char* limit_text;
    const char* left;
  } kCases[] = {
      {4320, 7200, 0, "1 h 12 min", "2 h", "48 min"},
      {4321, 7200, 0, "1 h 12 min", "2 h", "48 min"},       // 47 min 59 s left
      {4379, 7200, 0, "1 h 12 min", "2 h", "48 min"},       // 47 min 1 s
      {40, 7230, 0, "0 min", "2 h", "2 h"},                 // 1 h 59 min 50 s
      {7300, 7200, 0, "2 h 1 min", "2 h", "0 min"},         // past it
      {600, 3600, 1800, "10 min", "1 h + 30 min", "1 h 20 min"},
      {600, 3600, -900, "10 min", "1 h - 15 min", "35 min"},
  };
  for (const auto& [total, limit, extra, used, limit_text, left] : kCases) {
    SCOPED_TRACE(total);
    GuardStatus status = StatusOf("", total, limit, now_);
    status.extra = extra;
    status.left = limit + extra - total;
    guard_.limits = {{"", status, ""}};
    const std::string card = CardIn(site_.Handle(Get("/")).body, "");
    EXPECT_TRUE(Has(card, std::string("data-field=\"used\">") + used + "<")) << card;
    EXPECT_TRUE(Has(card, std::string("data-field=\"limit\">") + limit_text + "<")) << card;
    EXPECT_TRUE(Has(card, std::string("data-field=\"left\">") + left + "<")) << card;
    const StatusCells cells = StatusCellsOf(status, false);
    EXPECT_EQ(cells.used + "|" + cells.limit + "|" + cells.left, std::string(used) + "|" + limit_text + "|" + left);
  }
}

TEST_F(WebSiteTest, AGuardThatCannotBeReachedIs503) {
  guard_.unreachable = true;
  for (const WebRequest& request : {Get("/"), Get("/rules"), Post("/grant", "account=&amount=1h&" + Csrf()),
                                    Post("/pair", "code=X&name=y", std::nullopt)}) {
    SCOPED_TRACE(request.target);
    const WebResponse response = site_.Handle(request);
    EXPECT_EQ(response.status, 503);
    EXPECT_TRUE(Has(response.body, "The guard does not answer just now."));
  }
  const WebResponse api = site_.Handle(Get("/api/status"));
  EXPECT_EQ(api.status, 503);
  EXPECT_EQ(nlohmann::json::parse(api.body)["error"], "guard not reachable");
  EXPECT_EQ(site_.Handle(Get("/page.css")).status, 200);  // no guard needed
}

TEST_F(WebSiteTest, TheHistoryIsAChartOfFourteenDaysATableAndCsv) {
  guard_.history = {{{2027, 1, 3, 0}, 4320, 7200, 600}, {{2027, 1, 1, 5}, 9000, 7200, 0},
                    {{2026, 12, 31, 4}, 600, std::nullopt, 0}};
  const WebResponse page = site_.Handle(Get("/history?account=anna"));
  ASSERT_EQ(page.status, 200);
  std::size_t bars = 0;
  for (std::size_t at = page.body.find("<rect"); at != std::string::npos; at = page.body.find("<rect", at + 1)) ++bars;
  EXPECT_EQ(bars, 14u);
  EXPECT_TRUE(Has(page.body, "<title>2027-01-03: 1 h 12 min / 2 h 10 min</title>"));
  EXPECT_TRUE(Has(page.body, "<title>2027-01-02: -</title>"));  // a day the guard did not keep
  EXPECT_TRUE(Has(page.body, "<title>2026-12-21: -</title>"));  // the first of the fourteen
  EXPECT_FALSE(Has(page.body, "2026-12-20"));
  EXPECT_TRUE(Has(page.body, "class=\"bar over\""));  // 2027-01-01 went past its limit
  EXPECT_TRUE(Has(page.body, "<td>2027-01-01</td><td>2 h 30 min</td><td>2 h</td><td>-</td>"));
  EXPECT_TRUE(Has(page.body, "href=\"/history.csv?account=anna\""));
  EXPECT_TRUE(Has(page.body, "<a href=\"/history?account=\">This computer</a>"));  // the others' histories
  EXPECT_FALSE(Has(page.body, "<a href=\"/history?account=anna\">"));

  const WebResponse csv = site_.Handle(Get("/history.csv?account=anna"));
  EXPECT_EQ(csv.body,
            "date,total_seconds,limit_seconds,extra_seconds,requests\r\n"
            "2027-01-03,4320,7200,600,\r\n"
            "2027-01-01,9000,7200,0,\r\n"
            "2026-12-31,600,,0,\r\n");
  EXPECT_EQ(HeaderOf(csv, "Content-Disposition"), "attachment; filename=\"daylimit-history.csv\"");

  guard_.history.clear();
  EXPECT_EQ(site_.Handle(Get("/history")).status, 200);
}

}  // namespace
}  // namespace daylimit

namespace daylimit {
namespace {

TEST_F(WebSiteTest, AChildsOpenRequestIsOnItsCardWithHisWordsAsText) {
  guard_.requests = {RequestOf(3, "anna", "anna", 1800, 14 * 3600 + 5 * 60)};
  guard_.requests[0].words = kChildsWords;
  const WebResponse response = site_.Handle(Get("/"));
  ASSERT_EQ(response.status, 200);
  const std::string card = CardIn(response.body, "anna");
  EXPECT_TRUE(Has(card, "data-request=\"3\""));
  EXPECT_FALSE(Has(CardIn(response.body, ""), "data-request="));
  EXPECT_TRUE(Has(card, "anna asks for 30 min</span> <span class=\"when\">14:05</span>")) << card;
  EXPECT_TRUE(Has(card, "&lt;script&gt;alert(3)&lt;/script&gt; please, the castle is nearly done"));
  EXPECT_FALSE(Has(response.body, "<script>alert(3)"));
  // "yes" with the amount asked, which the parent may change, and "no".
  EXPECT_TRUE(Has(card, "<form method=\"post\" action=\"/answer\" class=\"yes\"><input type=\"hidden\" name=\"id\" "
                        "value=\"3\"><input type=\"hidden\" name=\"answer\" value=\"yes\"><input type=\"hidden\" "
                        "name=\"csrf\" value=\"" + device_.csrf + "\"><label>Amount <input name=\"amount\" value=\"30m\""))
      << card;
  EXPECT_TRUE(Has(card, "name=\"answer\" value=\"no\""));
  EXPECT_FALSE(Has(response.body, "Answered requests"));  // none answered yet

  WebRequest chinese = Get("/");
  chinese.headers.emplace_back("accept-language", "zh-CN");
  const std::string zh = CardIn(site_.Handle(chinese).body, "anna");
  EXPECT_TRUE(Has(zh, "anna 要 30 分钟"));
  EXPECT_TRUE(Has(zh, ">同意</button>"));
  EXPECT_TRUE(Has(zh, ">不行</button>"));
}

// A request counts for the asker's limit when the rules limit him, else for
// the computer's: on the card of the name the guard gives, in any case, and
// never lost where no card has that name.
TEST_F(WebSiteTest, EachRequestIsOnTheCardOfItsLimit) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCases{{
      {"anna", "anna"},
      {"ANNA", "anna"},  // Windows names an account in any case
      {"", ""},
      {"gone", ""},  // its account no longer limited: the computer's card
  }};
  for (const auto& [limit, card] : kCases) {
    SCOPED_TRACE(std::string(limit));
    guard_.requests = {RequestOf(5, "anna", std::string(limit), 600, 3600)};
    const std::string body = site_.Handle(Get("/")).body;
    EXPECT_TRUE(Has(CardIn(body, std::string(card)), "data-request=\"5\"")) << body;
    std::size_t shown = 0;
    for (std::size_t at = body.find("data-request="); at != std::string::npos; at = body.find("data-request=", at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, 1u);
  }
}

TEST_F(WebSiteTest, AnAnswerNeedsItsFieldsTheDevicesCsrfAndThisPagesOrigin) {
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* call;  // the guard's; empty: none
  };
  const std::vector<Case> cases{
      {"yes, as asked", "id=3&answer=yes&amount=&" + Csrf(), 303, "answer 3 yes "},
      {"yes, another amount", "id=3&answer=yes&amount=1h&" + Csrf(), 303, "answer 3 yes 1h"},
      {"no", "id=3&answer=no&amount=&" + Csrf(), 303, "answer 3 no "},
      {"no, without an amount", "id=3&answer=no&" + Csrf(), 303, "answer 3 no "},
      {"neither yes nor no", "id=3&answer=maybe&amount=&" + Csrf(), 400, ""},
      {"no answer", "id=3&amount=&" + Csrf(), 400, ""},
      {"no id", "answer=yes&amount=&" + Csrf(), 400, ""},
      {"an id that is no number", "id=3x&answer=yes&amount=&" + Csrf(), 400, ""},
      {"a negative id", "id=-3&answer=yes&amount=&" + Csrf(), 400, ""},
      {"an id past any", "id=1234567890&answer=yes&amount=&" + Csrf(), 400, ""},
      {"an amount that is no amount", "id=3&answer=yes&amount=30m%3B%20rm&" + Csrf(), 400, ""},
      {"no csrf", "id=3&answer=yes&amount=", 403, ""},
      {"a wrong csrf", std::string("id=3&answer=yes&amount=&csrf=") + (device_.csrf[0] == 'x' ? 'y' : 'x') +
                           device_.csrf.substr(1), 403, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    guard_.calls.clear();
    const WebResponse response = site_.Handle(Post("/answer", row.body));
    EXPECT_EQ(response.status, row.status);
    std::vector<std::string> expected{"device"};
    if (*row.call) expected.emplace_back(row.call);
    EXPECT_EQ(guard_.calls, expected);
    if (row.status == 303) {
      EXPECT_EQ(HeaderOf(response, "Location"), "/");  // a reload cannot answer twice
    }
  }
  // The child on the same network, or a page of his the parent opens: no
  // Origin of this page's, nothing answered.
  for (const char* origin : {"https://evil.example", "null"}) {
    SCOPED_TRACE(origin);
    guard_.calls.clear();
    WebRequest request = Post("/answer", "id=3&answer=yes&amount=2h&" + Csrf());
    request.headers[1].second = origin;
    EXPECT_EQ(site_.Handle(request).status, 403);
    EXPECT_TRUE(guard_.calls.empty());
  }
  guard_.calls.clear();
  EXPECT_EQ(site_.Handle(Post("/answer", "id=3&answer=yes&amount=&" + Csrf(), std::nullopt)).status, 401);
  EXPECT_EQ(std::count_if(guard_.calls.begin(), guard_.calls.end(),
                          [](const std::string& call) { return call.rfind("answer", 0) == 0; }),
            0);
}

TEST_F(WebSiteTest, AnAnswerTheGuardRefusesSaysWhyOverTheCards) {
  guard_.answer = {false, "already answered"};
  guard_.requests = {RequestOf(3, "anna", "anna", 1800, 3600, RequestState::kYes, 1800)};
  const WebResponse refused = site_.Handle(Post("/answer", "id=3&answer=no&amount=&" + Csrf()));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(Has(refused.body, "<p class=\"said refused\" role=\"status\">already answered</p><div data-refresh>"));
  EXPECT_TRUE(Has(refused.body, "data-account=\"anna\""));
}

TEST_F(WebSiteTest, AnsweredRequestsAreListedUnderTheCards) {
  guard_.requests = {RequestOf(9, "anna", "anna", 900, 15 * 3600),
                     RequestOf(8, "ben", "", 1800, 14 * 3600 + 30 * 60, RequestState::kYes, 3600),
                     RequestOf(7, "anna", "anna", 600, 13 * 3600, RequestState::kNo),
                     RequestOf(6, "anna", "anna", 600, 9 * 3600, RequestState::kClosed)};
  guard_.requests[1].words = kChildsWords;
  guard_.requests[3].day = {2027, 1, 2, 6};
  guard_.requests[3].asked_at -= 86400;
  const std::string body = site_.Handle(Get("/")).body;
  const std::size_t list = body.find("<h2>Answered requests</h2>");
  ASSERT_NE(list, std::string::npos) << body;
  const std::string answered = body.substr(list);
  static constexpr std::array<std::string_view, 3> kShown{{
      "<span class=\"who\">ben asks for 30 min</span> <span class=\"when\">14:30</span> "
      "<span class=\"answer\">yes: 1 h</span><blockquote class=\"request-words\">&lt;script&gt;alert(3)",
      "<span class=\"who\">anna asks for 10 min</span> <span class=\"when\">13:00</span> "
      "<span class=\"answer\">no</span></li>",
      "<span class=\"who\">anna asks for 10 min</span> <span class=\"when\">2027-01-02 09:00</span> "
      "<span class=\"answer\">closed at midnight</span></li>",
  }};
  for (const std::string_view shown : kShown) EXPECT_TRUE(Has(answered, std::string(shown))) << shown;
  EXPECT_FALSE(Has(answered, "data-answered=\"9\""));  // the open one is on its card
  EXPECT_TRUE(Has(CardIn(body, "anna"), "data-request=\"9\""));

  // The newest ten, however many the fortnight kept.
  guard_.requests.clear();
  for (std::int32_t id = 30; id > 0; --id) {
    guard_.requests.push_back(RequestOf(id, "anna", "anna", 600, id * 60, RequestState::kNo));
  }
  const std::string many = site_.Handle(Get("/")).body;
  EXPECT_TRUE(Has(many, "data-answered=\"21\""));
  EXPECT_FALSE(Has(many, "data-answered=\"20\""));
}

TEST_F(WebSiteTest, TheHistoryShowsTheLimitsRequestsAndItsCsvTheirColumn) {
  guard_.history = {{{2027, 1, 3, 0}, 4320, 7200, 1800}, {{2027, 1, 2, 6}, 600, 7200, 0}};
  guard_.requests = {RequestOf(4, "anna", "anna", 900, 15 * 3600 + 10 * 60, RequestState::kNo),
                     RequestOf(3, "ben", "", 1800, 14 * 3600 + 20 * 60, RequestState::kYes, 1800),
                     RequestOf(2, "anna", "anna", 1800, 14 * 3600 + 5 * 60, RequestState::kYes, 1800)};
  guard_.requests[2].words = kChildsWords;
  const WebResponse page = site_.Handle(Get("/history?account=anna"));
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page.body, "<h2>Requests for more time</h2>"));
  EXPECT_TRUE(Has(page.body, "<tr><td>14:05</td><td>anna</td><td>30 min</td><td>&lt;script&gt;alert(3)&lt;/script&gt; "
                             "please, the castle is nearly done</td><td>yes: 30 min</td></tr>"))
      << page.body;
  EXPECT_TRUE(Has(page.body, "<tr><td>15:10</td><td>anna</td><td>15 min</td><td></td><td>no</td></tr>"));
  EXPECT_FALSE(Has(page.body, "<td>ben</td>"));  // the computer's, on its own history
  EXPECT_FALSE(Has(page.body, "<script>alert(3)"));
  EXPECT_TRUE(Has(site_.Handle(Get("/history")).body, "<td>ben</td>"));

  // As `history --csv` has it: no child's words in a file a spreadsheet opens.
  const WebResponse csv = site_.Handle(Get("/history.csv?account=anna"));
  EXPECT_EQ(csv.body,
            "date,total_seconds,limit_seconds,extra_seconds,requests\r\n"
            "2027-01-03,4320,7200,1800,14:05 30m yes 30m; 15:10 15m no\r\n"
            "2027-01-02,600,7200,0,\r\n");

  // Every one kept for the history, as its days are; the cards' fortnight.
  for (const char* target : {"/history?account=anna", "/history.csv?account=anna", "/", "/api/status"}) {
    SCOPED_TRACE(target);
    guard_.calls.clear();
    site_.Handle(Get(target));
    const std::string days = Has(target, "history") ? std::to_string(kRequestKeptDays)
                             : std::string(target) == "/" ? "14"
                                                          : "1";
    EXPECT_NE(std::find(guard_.calls.begin(), guard_.calls.end(), "requests " + days), guard_.calls.end());
  }

  guard_.requests.clear();
  EXPECT_TRUE(Has(site_.Handle(Get("/history")).body, "No requests for more time yet."));
}

TEST_F(WebSiteTest, TheStatusAsJsonHasTheOpenRequests) {
  guard_.requests = {RequestOf(3, "anna", "anna", 1800, 14 * 3600 + 5 * 60),
                     RequestOf(2, "ben", "", 900, 3600, RequestState::kNo)};
  guard_.requests[0].words = kChildsWords;
  const nlohmann::json status = nlohmann::json::parse(site_.Handle(Get("/api/status")).body);
  ASSERT_EQ(status["requests"].size(), 1u);
  const nlohmann::json& open = status["requests"][0];
  EXPECT_EQ(open["id"], 3);
  EXPECT_EQ(open["asker"], "anna");
  EXPECT_EQ(open["account"], "anna");
  EXPECT_EQ(open["seconds"], 1800);
  EXPECT_EQ(open["words"], kChildsWords);  // JSON, read by a program: as he wrote them
  EXPECT_EQ(open["when"], "14:05");
  EXPECT_EQ(open["asked_at"], kGuardMidnight + 14 * 3600 + 5 * 60);
}

}  // namespace
}  // namespace daylimit
