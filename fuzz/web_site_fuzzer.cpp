// The page's handling of any request: WebSite::Handle over a guard in
// memory with one paired device, on any method, target, headers and body.
// It must answer every request with one of the page's status codes and its
// policy headers, throw nothing, never ask the guard anything for a request
// at a name that is not this computer's, and never let a changing call
// through without the device's csrf and this page's Origin.
//
// Input: lines, "\n" each: the method, the target, then headers as
// "name: value" up to an empty line; all the bytes left are the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "web/page/web_site.h"

namespace {

using daylimit::fuzz::Escaped;

constexpr const char* kToken = "tokentokentokentokentokentokentokentokento";
constexpr const char* kCsrf = "csrfcsrfcsrfcsrfcsrfcs";

class MemoryGuard : public daylimit::GuardLink {
 public:
  std::vector<daylimit::LimitView> Limits(bool) override {
    Asked("limits");
    daylimit::GuardStatus status;
    status.date = {2027, 1, 3, 0};
    status.total = 4320;
    status.limit = 7200;
    status.left = 2880;
    status.updated = 1798970400;
    return {{"", status, "today"}, {"<b>anna</b>", std::nullopt, "\xff words"}};
  }
  std::vector<daylimit::HistoryDay> History(const std::string&) override {
    Asked("history");
    return {{{2027, 1, 3, 0}, 4320, 7200, 600}, {{2026, 12, 1, 2}, 99999, std::nullopt, -600}};
  }
  daylimit::RulesView Rules(bool) override {
    Asked("rules");
    return {"limit all 2h\n", "table"};
  }
  std::vector<daylimit::RulesProblem> CheckRules(const std::string& text, bool) override {
    Asked("check");
    if (text.find("bad") != std::string::npos) return {{1, "bad"}};
    return {};
  }
  daylimit::CallAnswer InstallRules(const std::string&, bool) override { return Changed("install"); }
  daylimit::CallAnswer Grant(const std::string&, const std::string&, bool) override { return Changed("grant"); }
  daylimit::CallAnswer EndToday(const std::string&, bool) override { return Changed("end"); }
  daylimit::PairAnswer Pair(const std::string& code, const std::string&) override {
    Asked("pair");
    if (code == "GOODCODE23") return {daylimit::PairResult::kPaired, kToken, Device()};
    return {code.size() % 2 ? daylimit::PairResult::kWrongCode : daylimit::PairResult::kClosed, "", {}};
  }
  std::optional<daylimit::PairedDevice> Device(const std::string& token) override {
    Asked("device");
    if (token == kToken) return Device();
    if (token == "unreachable") throw daylimit::LinkError("gone");
    return std::nullopt;
  }
  std::vector<daylimit::PairedDevice> Devices() override {
    Asked("devices");
    return {Device()};
  }
  bool Revoke(const std::string& id) override {
    Changed("revoke");
    return id == "abc123";
  }
  std::vector<daylimit::TimeRequest> Requests(std::int64_t) override {
    Asked("requests");
    daylimit::TimeRequest open;
    open.id = 7;
    open.day = {2027, 1, 3, 0};
    open.asker = "<b>anna</b>";
    open.limit = "<b>anna</b>";
    open.seconds = 1800;
    open.words = "<script>alert(1)</script> \xff";
    open.asked_at = 1798970000;
    daylimit::TimeRequest answered = open;
    answered.id = 6;
    answered.state = daylimit::RequestState::kYes;
    answered.granted = 900;
    return {open, answered};
  }
  daylimit::CallAnswer AnswerRequest(std::int32_t, bool, const std::string&, bool) override {
    return Changed("answer");
  }

  std::vector<std::string> asked;
  std::vector<std::string> changed;

 private:
  static daylimit::PairedDevice Device() { return {"abc123", "Mum's <phone>", 1798970400, kCsrf}; }
  void Asked(const char* what) { asked.emplace_back(what); }
  daylimit::CallAnswer Changed(const char* what) {
    asked.emplace_back(what);
    changed.emplace_back(what);
    return {true, "done"};
  }
};

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  daylimit::WebRequest request;
  std::size_t at = 0;
  const auto line = [&]() {
    const std::size_t end = bytes.find('\n', at);
    const std::string text = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    return text;
  };
  request.method = line();
  request.target = line();
  while (at < bytes.size()) {
    const std::string header = line();
    if (header.empty()) break;
    const std::size_t colon = header.find(':');
    const std::string value = colon == std::string::npos ? std::string() : header.substr(colon + 1);
    request.headers.emplace_back(LowerCase(header.substr(0, colon)),
                                 value.empty() || value[0] != ' ' ? value : value.substr(1));
  }
  request.body = bytes.substr(at);

  MemoryGuard guard;
  daylimit::WebSite site(guard, {"pc", "pc.local", "localhost", "127.0.0.1", "::1"}, 8427,
                         [] { return std::int64_t{1798970400}; });
  const daylimit::WebResponse response = site.Handle(request);

  static const std::set<int> kStatuses{200, 303, 400, 401, 403, 404, 405, 413, 421, 429, 503};
  FUZZ_CHECK(kStatuses.count(response.status) == 1, std::to_string(response.status) + " for " + Escaped(bytes));
  bool policy = false;
  for (const auto& [name, value] : response.headers) {
    FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos,
               "a header split by " + Escaped(bytes));
    if (name == "Content-Security-Policy") policy = true;
  }
  FUZZ_CHECK(policy, "no policy for " + Escaped(bytes));
  // The child's words and the names are shown on a page as text, never as
  // markup (the JSON of /api/status holds them as they are).
  bool html = false;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type" && value.rfind("text/html", 0) == 0) html = true;
  }
  FUZZ_CHECK(!html || (response.body.find("<script>alert") == std::string::npos &&
                       response.body.find("<b>anna") == std::string::npos),
             "markup of the guard's values in the page for " + Escaped(bytes));
  if (response.status == 421) FUZZ_CHECK(guard.asked.empty(), "the guard asked for another host: " + Escaped(bytes));
  if (!guard.changed.empty()) {
    std::string host;
    std::string origin;
    for (const auto& [name, value] : request.headers) {
      if (name == "host") host = LowerCase(value);
      if (name == "origin") origin = LowerCase(value);
    }
    FUZZ_CHECK(request.method == "POST" && !host.empty() && origin == "https://" + host &&
                   request.body.find(kCsrf) != std::string::npos,
               "a change without csrf and Origin: " + Escaped(bytes));
  }
  return 0;
}
