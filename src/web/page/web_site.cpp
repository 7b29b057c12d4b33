#include "web/page/web_site.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include "guard/cli/status_table.h"
#include "guard/files/guard_texts.h"
#include "guard/time/calendar.h"
#include "guard/time/whole_minutes.h"
#include "web/page/history_view.h"
#include "web/page/html.h"
#include "web/page/page_words.h"
#include "web/page/request_text.h"
#include "web/page/request_view.h"

namespace daylimit {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct WebSite::Call {
  const WebRequest& request;
  std::string path;
  std::string query;
  std::string host;  // as sent, lower case
  bool chinese = false;
  const PageWords* words = nullptr;
  std::optional<PairedDevice> device;
  Fields form;
};

namespace {

constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
    "form-action 'self'; base-uri 'none'";

// What a card's buttons give, as `grant` takes it.
struct Amount {
  const char* amount;
  int minutes;
};
constexpr Amount kAmounts[] = {{"15m", 15}, {"30m", 30}, {"1h", 60}, {"-15m", -15}};

// Longer than any amount `grant` takes; the guard checks the rest.
constexpr std::size_t kMostAmountBytes = 16;

std::vector<std::string> HeadersOf(const WebRequest& request, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : request.headers) {
    if (LowerCase(key) == name) values.push_back(value);
  }
  return values;
}

std::optional<std::string> OneHeader(const WebRequest& request, const std::string& name) {
  const std::vector<std::string> values = HeadersOf(request, name);
  if (values.size() != 1) return std::nullopt;
  return values[0];
}

std::string SignedMinutes(int minutes, bool chinese) {
  return (minutes > 0 ? "+" : "") + DurationWords(minutes, chinese);
}

Html Hidden(const char* name, const std::string& value) {
  return Html("<input type=\"hidden\" name=\"") + Html::Text(name) + "\" value=\"" + Html::Text(value) + "\">";
}

Html Said(const std::string& words, bool done) {
  if (words.empty()) return Html();
  return Html("<p class=\"") + (done ? Html("said") : Html("said refused")) + "\" role=\"status\">" +
         Html::Text(words) + "</p>";
}

Html Document(const PageWords& words, const std::string& title, const Html& body, bool paired) {
  Html page = "<!DOCTYPE html>\n<html lang=\"";
  page += Html::Text(words.lang) + "\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>" + Html::Text(title) + "</title>"
          "<link rel=\"stylesheet\" href=\"/page.css\"><script src=\"/page.js\" defer></script></head><body>";
  if (paired) {
    page += "<nav><a href=\"/\">" + Html::Text(words.home) + "</a><a href=\"/history\">" + Html::Text(words.history) +
            "</a><a href=\"/rules\">" + Html::Text(words.rules) + "</a><a href=\"/devices\">" +
            Html::Text(words.devices) + "</a></nav>";
  }
  page += "<main><h1>" + Html::Text(title) + "</h1>" + body + "</main></body></html>\n";
  return page;
}

WebResponse HtmlResponse(int status, const Html& page) {
  WebResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  response.body = page.bytes();
  return response;
}

WebResponse JsonResponse(int status, const nlohmann::json& value) {
  WebResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return response;
}

// A page that says what went wrong, and for 401 how to pair.
WebResponse Trouble(int status, const PageWords& words) {
  const char* title = words.bad_request_title;
  const char* said = words.bad_request;
  switch (status) {
    case 401: title = words.not_paired_title; said = words.not_paired; break;
    case 403: title = words.forbidden_title; said = words.forbidden; break;
    case 404: title = words.not_found_title; said = words.not_found; break;
    case 405: title = words.method_title; said = words.method; break;
    case 413: title = words.too_big_title; said = words.too_big; break;
    case 421: title = words.wrong_host_title; said = words.wrong_host; break;
    case 503: title = words.unreachable_title; said = words.unreachable; break;
    default: break;
  }
  Html body = "<p>" + Html::Text(said) + "</p>";
  if (status == 401) body += "<p>" + Html::Text(words.how_to_pair) + "</p>";
  return HtmlResponse(status, Document(words, title, body, false));
}

std::string AccountTitle(const std::string& account, const PageWords& words) {
  return account.empty() ? words.computer : std::string(words.account) + " " + account;
}

std::string LineWords(int line, bool chinese) {
  return chinese ? "第 " + std::to_string(line) + " 行" : "line " + std::to_string(line);
}

// The figures of a card, as the page shows them and page.js puts them back.
struct Shown {
  std::string used;
  std::string limit;
  std::string left;
};

// In the status table's words, so that the page and `status` never differ
// by a minute's rounding.
Shown ShownOf(const GuardStatus& status, const PageWords& words, bool chinese) {
  const StatusCells cells = StatusCellsOf(status, chinese);
  return {cells.used, status.limit ? cells.limit : words.no_limit, cells.left};
}

bool Fresh(const GuardStatus& status, std::int64_t now) {
  return status.running && now - status.updated <= kStatusFreshSeconds;
}

bool AmountShaped(const std::string& amount) {
  return !amount.empty() && amount.size() <= kMostAmountBytes &&
         amount.find_first_not_of("0123456789hmsHMS+-") == std::string::npos;
}

}  // namespace

const WebSite::RouteRow WebSite::kRoutes[] = {
    {"GET", "/", true, &WebSite::Cards},
    {"GET", "/pair", false, &WebSite::PairForm},
    {"POST", "/pair", false, &WebSite::PairPost},
    {"POST", "/grant", true, &WebSite::GrantPost},
    {"POST", "/end", true, &WebSite::EndPost},
    {"POST", "/answer", true, &WebSite::AnswerPost},
    {"GET", "/history", true, &WebSite::HistoryPage},
    {"GET", "/history.csv", true, &WebSite::HistoryCsvFile},
    {"GET", "/rules", true, &WebSite::RulesPage},
    {"POST", "/rules", true, &WebSite::RulesPost},
    {"GET", "/devices", true, &WebSite::DevicesPage},
    {"POST", "/revoke", true, &WebSite::RevokePost},
    {"GET", "/api/status", true, &WebSite::StatusJson},
    {"GET", "/page.js", false, &WebSite::Script},
    {"GET", "/page.css", false, &WebSite::Stylesheet},
};

WebSite::WebSite(GuardLink& guard, const std::vector<std::string>& hosts, int port, std::function<std::int64_t()> now)
    : guard_(guard), now_(std::move(now)) {
  for (const std::string& given : hosts) {
    std::string host = LowerCase(given);
    if (host.empty()) continue;
    // An IPv6 address is named in brackets in a Host header.
    if (host.front() != '[' && std::count(host.begin(), host.end(), ':') > 1) host = "[" + host + "]";
    hosts_.push_back(host);
    const bool has_port =
        host.front() == '[' ? host.find("]:") != std::string::npos : host.find(':') != std::string::npos;
    if (!has_port) hosts_.push_back(host + ":" + std::to_string(port));
  }
}

WebResponse WebSite::Handle(const WebRequest& request) {
  const std::optional<std::string> language = OneHeader(request, "accept-language");
  Call call{request, {}, {}, {}, PrefersChinese(language.value_or("")), nullptr, std::nullopt, {}};
  call.words = &WordsOfPage(call.chinese);
  WebResponse response;
  try {
    response = Route(call);
  } catch (const LinkError&) {
    response = call.path == "/api/status" ? JsonResponse(503, {{"error", "guard not reachable"}})
                                          : Trouble(503, *call.words);
  }
  response.headers.emplace_back("Content-Security-Policy", kPolicy);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // NOTE: not no-referrer: under it a browser sends "Origin: null" with
  // every form, and the Origin check could not tell the page's own POST from
  // a forged one. same-origin still tells no other site the page's address
  // (the pairing code is in it).
  response.headers.emplace_back("Referrer-Policy", "same-origin");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  return response;
}

WebResponse WebSite::Route(Call& call) {
  const WebRequest& request = call.request;
  const PageWords& words = *call.words;

  // A page at a name that is not this computer's is a DNS rebinding, or a
  // mistake: either way, no guard call.
  const std::optional<std::string> host = OneHeader(request, "host");
  if (!host || host->empty()) return Trouble(400, words);
  call.host = LowerCase(*host);
  if (std::find(hosts_.begin(), hosts_.end(), call.host) == hosts_.end()) return Trouble(421, words);

  if (request.target.empty() || request.target.front() != '/') return Trouble(400, words);
  const std::size_t question = request.target.find('?');
  call.path = request.target.substr(0, question);
  if (question != std::string::npos) call.query = request.target.substr(question + 1);

  const RouteRow* route = nullptr;
  std::string allowed;
  for (const RouteRow& row : kRoutes) {
    if (call.path != row.path) continue;
    allowed += (allowed.empty() ? "" : ", ") + std::string(row.method);
    if (request.method == row.method) route = &row;
  }
  if (allowed.empty()) return Trouble(404, words);
  if (!route) {
    WebResponse response = Trouble(405, words);
    response.headers.emplace_back("Allow", allowed);
    return response;
  }

  std::size_t header_bytes = 0;
  for (const auto& [key, value] : request.headers) header_bytes += key.size() + value.size() + 4;
  if (request.body.size() > kMostBodyBytes || header_bytes > kMostHeaderBytes) return Trouble(413, words);

  const bool post = request.method == "POST";
  if (post) {
    // A form another site makes the parent's browser send carries that
    // site's Origin, or none.
    const std::optional<std::string> origin = OneHeader(request, "origin");
    if (!origin || LowerCase(*origin) != "https://" + call.host) return Trouble(403, words);
    const std::optional<std::string> type = OneHeader(request, "content-type");
    if (!type || LowerCase(*type).rfind("application/x-www-form-urlencoded", 0) != 0) return Trouble(400, words);
    call.form = FormFields(request.body);
  }

  if (route->needs_device) {
    std::optional<std::string> token;
    for (const std::string& cookie : HeadersOf(request, "cookie")) {
      token = CookieOf(cookie, kDeviceCookie);
      if (token) break;
    }
    if (token && !token->empty()) call.device = guard_.Device(*token);
    if (!call.device) {
      if (call.path == "/api/status") return JsonResponse(401, {{"error", "not paired"}});
      return Trouble(401, words);
    }
    if (post) {
      const std::optional<std::string> csrf = FieldOf(call.form, "csrf");
      // The same length first, then every byte: the time says nothing of
      // how much of a guess was right.
      bool same = csrf && csrf->size() == call.device->csrf.size();
      unsigned char difference = 0;
      for (std::size_t i = 0; same && i < csrf->size(); ++i) {
        difference |= static_cast<unsigned char>((*csrf)[i] ^ call.device->csrf[i]);
      }
      if (!same || difference != 0) return Trouble(403, words);
    }
  }
  return (this->*(route->handle))(call);
}

namespace {

// Those of the requests that are open and shown on this card.
std::vector<const TimeRequest*> OpenOn(const LimitView& view, const std::vector<LimitView>& limits,
                                       const std::vector<TimeRequest>& requests) {
  std::vector<const TimeRequest*> open;
  for (const TimeRequest& request : requests) {
    if (request.state == RequestState::kOpen && CardOf(limits, request.limit) == &view) open.push_back(&request);
  }
  return open;
}

Html Card(const LimitView& view, const std::vector<const TimeRequest*>& open, const PairedDevice& device,
          const PageWords& words, bool chinese, std::int64_t now, const PageDay& day) {
  Html card = "<section class=\"card\" data-account=\"" + Html::Text(view.account) + "\"><h2>" +
              Html::Text(AccountTitle(view.account, words)) + "</h2>";
  const bool fresh = view.status && Fresh(*view.status, now);
  card += "<p class=\"words\" data-field=\"words\">" + Html::Text(fresh ? view.words : words.not_running) + "</p>";
  if (view.status) {
    const Shown shown = ShownOf(*view.status, words, chinese);
    card += "<dl class=\"figures\"><div><dt>" + Html::Text(words.used) + "</dt><dd data-field=\"used\">" +
            Html::Text(shown.used) + "</dd></div><div><dt>" + Html::Text(words.limit) +
            "</dt><dd data-field=\"limit\">" + Html::Text(shown.limit) + "</dd></div><div><dt>" +
            Html::Text(words.left) + "</dt><dd data-field=\"left\">" + Html::Text(shown.left) + "</dd></div></dl>";
  }
  for (const TimeRequest* request : open) card += OpenRequest(*request, device.csrf, words, chinese, day);
  card += "<div class=\"buttons\">";
  for (const Amount& amount : kAmounts) {
    card += "<form method=\"post\" action=\"/grant\">" + Hidden("account", view.account) +
            Hidden("amount", amount.amount) + Hidden("csrf", device.csrf) + "<button" +
            (amount.minutes < 0 ? Html(" class=\"less\"") : Html()) + ">" +
            Html::Text(SignedMinutes(amount.minutes, chinese)) + "</button></form>";
  }
  card += "<form method=\"post\" action=\"/end\">" + Hidden("account", view.account) + Hidden("csrf", device.csrf) +
          "<button class=\"end\">" + Html::Text(words.end_today) + "</button></form></div>";
  card += "<p><a href=\"/history?account=" + Html::Text(PercentEncoded(view.account)) + "\">" +
          Html::Text(words.history) + "</a></p></section>";
  return card;
}

}  // namespace

WebResponse WebSite::Cards(Call& call) {
  const PageWords& words = *call.words;
  const std::vector<LimitView> limits = guard_.Limits(call.chinese);
  const std::vector<TimeRequest> requests = guard_.Requests(kAnsweredDays);
  const std::int64_t now = now_();
  const PageDay day = PageDayOf(limits, now);
  Html body;
  for (const LimitView& view : limits) {
    body += Card(view, OpenOn(view, limits, requests), *call.device, words, call.chinese, now, day);
  }
  return HtmlResponse(200, Document(words, words.title,
                                    Html("<div data-refresh>") + body + "</div>" +
                                        AnsweredList(requests, words, call.chinese, day),
                                    true));
}

namespace {

// After a change the guard took, back to the cards by a redirect, so that
// reloading them cannot give the time twice; its figures say what changed.
// A refusal is shown at once, in the guard's words.
WebResponse BackToCards() {
  WebResponse response;
  response.status = 303;
  response.headers.emplace_back("Location", "/");
  return response;
}

}  // namespace

WebResponse WebSite::Refused(Call& call, const CallAnswer& answer) {
  WebResponse response = Cards(call);
  response.status = 400;
  const std::string marker = "<div data-refresh>";
  response.body.insert(response.body.find(marker), Said(answer.words, false).bytes());
  return response;
}

WebResponse WebSite::GrantPost(Call& call) {
  const std::optional<std::string> account = FieldOf(call.form, "account");
  const std::optional<std::string> amount = FieldOf(call.form, "amount");
  if (!account || !amount || !AmountShaped(*amount)) return Trouble(400, *call.words);
  const CallAnswer answer = guard_.Grant(*account, *amount, call.chinese);
  return answer.done ? BackToCards() : Refused(call, answer);
}

WebResponse WebSite::EndPost(Call& call) {
  const std::optional<std::string> account = FieldOf(call.form, "account");
  if (!account) return Trouble(400, *call.words);
  const CallAnswer answer = guard_.EndToday(*account, call.chinese);
  return answer.done ? BackToCards() : Refused(call, answer);
}

WebResponse WebSite::AnswerPost(Call& call) {
  const std::optional<std::string> id = FieldOf(call.form, "id");
  const std::optional<std::string> answer = FieldOf(call.form, "answer");
  const std::string amount = FieldOf(call.form, "amount").value_or("");
  if (!id || id->empty() || id->size() > 9 || id->find_first_not_of("0123456789") != std::string::npos ||
      !answer || (*answer != "yes" && *answer != "no") || (!amount.empty() && !AmountShaped(amount))) {
    return Trouble(400, *call.words);
  }
  const CallAnswer answered =
      guard_.AnswerRequest(static_cast<std::int32_t>(std::stol(*id)), *answer == "yes", amount, call.chinese);
  return answered.done ? BackToCards() : Refused(call, answered);
}

WebResponse WebSite::PairForm(Call& call) {
  const PageWords& words = *call.words;
  const std::string code = FieldOf(FormFields(call.query), "code").value_or("");
  const Html body = "<p>" + Html::Text(words.pair_intro) + "</p><form method=\"post\" action=\"/pair\" class=\"pair\">"
                    "<label>" + Html::Text(words.pair_code) +
                    "<input name=\"code\" autocomplete=\"off\" autocapitalize=\"characters\" required value=\"" +
                    Html::Text(code) + "\"></label><label>" + Html::Text(words.pair_name) +
                    "<input name=\"name\" maxlength=\"64\" required placeholder=\"" +
                    Html::Text(words.pair_name_hint) + "\"></label><button>" + Html::Text(words.pair_button) +
                    "</button></form>";
  return HtmlResponse(200, Document(words, words.pair_title, body, false));
}

WebResponse WebSite::PairPost(Call& call) {
  const PageWords& words = *call.words;
  const std::optional<std::string> code = FieldOf(call.form, "code");
  const std::optional<std::string> name = FieldOf(call.form, "name");
  if (!code || !name) return Trouble(400, words);
  const PairAnswer answer = guard_.Pair(*code, *name);
  if (answer.result == PairResult::kPaired && !answer.token.empty()) {
    WebResponse response;
    response.status = 303;
    response.headers.emplace_back("Location", "/");
    response.headers.emplace_back("Set-Cookie", std::string(kDeviceCookie) + "=" + answer.token +
                                                    "; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=" +
                                                    std::to_string(kDeviceCookieSeconds));
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = Document(words, words.title, Html("<p><a href=\"/\">") + Html::Text(words.home) + "</a></p>",
                             false).bytes();
    return response;
  }
  int status = 403;
  const char* said = words.pair_wrong;
  if (answer.result == PairResult::kExpired) said = words.pair_expired;
  if (answer.result == PairResult::kClosed || answer.result == PairResult::kPaired) {
    status = 429;
    said = words.pair_closed;
  }
  Html body = "<p class=\"said refused\" role=\"status\">" + Html::Text(said) + "</p>";
  if (status == 403 && answer.result == PairResult::kWrongCode) {
    body += "<form method=\"post\" action=\"/pair\" class=\"pair\"><label>" + Html::Text(words.pair_code) +
            "<input name=\"code\" autocomplete=\"off\" required></label><label>" + Html::Text(words.pair_name) +
            "<input name=\"name\" maxlength=\"64\" required value=\"" + Html::Text(*name) + "\"></label><button>" +
            Html::Text(words.pair_button) + "</button></form>";
  } else {
    body += "<p>" + Html::Text(words.how_to_pair) + "</p>";
  }
  return HtmlResponse(status, Document(words, words.pair_title, body, false));
}

namespace {

// The requests shown on that limit's card, as its history has them.
std::vector<TimeRequest> RequestsOf(const std::string& account, const std::vector<LimitView>& limits,
                                    const std::vector<TimeRequest>& requests) {
  std::vector<TimeRequest> found;
  for (const TimeRequest& request : requests) {
    const LimitView* card = CardOf(limits, request.limit);
    if (card ? card->account == account : request.limit == account) found.push_back(request);
  }
  return found;
}

}  // namespace

WebResponse WebSite::HistoryPage(Call& call) {
  const PageWords& words = *call.words;
  const std::string account = FieldOf(FormFields(call.query), "account").value_or("");
  const std::vector<HistoryDay> days = guard_.History(account);
  const std::vector<LimitView> limits = guard_.Limits(call.chinese);
  const std::vector<TimeRequest> requests = RequestsOf(account, limits, guard_.Requests(kRequestKeptDays));
  // Every limit's history a tap away.
  Html others = "<p class=\"others\">";
  for (const LimitView& view : limits) {
    if (view.account == account) continue;
    others += "<a href=\"/history?account=" + Html::Text(PercentEncoded(view.account)) + "\">" +
              Html::Text(AccountTitle(view.account, words)) + "</a> ";
  }
  others += "</p>";
  Html body = others + "<h2>" + Html::Text(AccountTitle(account, words)) + "</h2><figure>" +
              HistoryChart(days, call.chinese) +
              "<figcaption>" + Html::Text(words.chart) + "</figcaption></figure><p><a href=\"/history.csv?account=" +
              Html::Text(PercentEncoded(account)) + "\">" + Html::Text(words.csv) + "</a></p>" +
              HistoryTable(days, call.chinese) +
              RequestsTable(requests, words, call.chinese, PageDayOf(limits, now_()));
  return HtmlResponse(200, Document(words, words.history, body, true));
}

WebResponse WebSite::HistoryCsvFile(Call& call) {
  const std::string account = FieldOf(FormFields(call.query), "account").value_or("");
  WebResponse response;
  response.headers.emplace_back("Content-Type", "text/csv; charset=utf-8");
  response.headers.emplace_back("Content-Disposition", "attachment; filename=\"daylimit-history.csv\"");
  const std::vector<HistoryDay> days = guard_.History(account);
  const std::vector<LimitView> limits = guard_.Limits(false);
  response.body = HistoryCsv(days, RequestsOf(account, limits, guard_.Requests(kRequestKeptDays)),
                             PageDayOf(limits, now_()).midnight);
  return response;
}

namespace {

Html RulesEditor(const std::string& text, const PairedDevice& device, const PageWords& words) {
  // The newline after the tag: a browser drops the first one of a
  // textarea's content, which would be the text's own.
  return "<h2>" + Html::Text(words.rules_editor) + "</h2><form method=\"post\" action=\"/rules\" class=\"rules\">" +
         Hidden("csrf", device.csrf) + "<textarea name=\"text\" rows=\"14\" spellcheck=\"false\">\n" +
         Html::Text(text) + "</textarea><button>" + Html::Text(words.rules_check_and_save) + "</button></form>";
}

Html RulesTable(const RulesView& view, const PageWords& words) {
  Html table = "<h2>" + Html::Text(words.rules_week) + "</h2>";
  if (view.table.empty()) return table + "<p>" + Html::Text(words.rules_none) + "</p>";
  return table + "<pre class=\"table\">" + Html::Text(view.table) + "</pre>";
}

}  // namespace

WebResponse WebSite::RulesPage(Call& call) {
  const PageWords& words = *call.words;
  const RulesView view = guard_.Rules(call.chinese);
  return HtmlResponse(200, Document(words, words.rules,
                                    RulesTable(view, words) + RulesEditor(view.text, *call.device, words), true));
}

WebResponse WebSite::RulesPost(Call& call) {
  const PageWords& words = *call.words;
  const std::optional<std::string> text = FieldOf(call.form, "text");
  if (!text) return Trouble(400, words);
  const std::vector<RulesProblem> problems = guard_.CheckRules(*text, call.chinese);
  std::optional<CallAnswer> answer;
  if (problems.empty()) answer = guard_.InstallRules(*text, call.chinese);
  if (answer && answer->done) {
    const RulesView view = guard_.Rules(call.chinese);
    return HtmlResponse(200, Document(words, words.rules,
                                      Said(answer->words, true) + RulesTable(view, words) +
                                          RulesEditor(view.text, *call.device, words),
                                      true));
  }
  Html body = "<div class=\"said refused\" role=\"status\"><p>" + Html::Text(words.rules_refused) + "</p>";
  if (!problems.empty()) {
    body += "<ol class=\"problems\">";
    for (const RulesProblem& problem : problems) {
      body += "<li><span class=\"line\">" + Html::Text(LineWords(problem.line, call.chinese)) + "</span>: " +
              Html::Text(problem.words) + "</li>";
    }
    body += "</ol>";
  } else {
    body += "<p>" + Html::Text(answer->words) + "</p>";
  }
  body += "</div>" + RulesEditor(*text, *call.device, words);
  return HtmlResponse(400, Document(words, words.rules, body, true));
}

namespace {

Html DevicesList(const std::vector<PairedDevice>& devices, const PairedDevice& mine, const PageWords& words) {
  if (devices.empty()) return "<p>" + Html::Text(words.devices_none) + "</p>";
  Html list = "<ul class=\"devices\">";
  for (const PairedDevice& device : devices) {
    list += "<li><span class=\"name\">" + Html::Text(device.name.empty() ? words.no_name : device.name) + "</span>";
    if (device.id == mine.id) list += " <span class=\"mine\">(" + Html::Text(words.this_device) + ")</span>";
    const std::int64_t day = device.paired_at >= 0 ? device.paired_at / 86400 : -((86399 - device.paired_at) / 86400);
    list += "<span class=\"paired\">" + Html::Text(words.paired_on) + " " + Html::Text(IsoDateText(DateOfDayNumber(day))) +
            " · " + Html::Text(device.id) + "</span><form method=\"post\" action=\"/revoke\">" +
            Hidden("id", device.id) + Hidden("csrf", mine.csrf) + "<button class=\"end\">" + Html::Text(words.revoke) +
            "</button></form></li>";
  }
  return list + "</ul>";
}

}  // namespace

WebResponse WebSite::DevicesPage(Call& call) {
  const PageWords& words = *call.words;
  return HtmlResponse(200, Document(words, words.devices, DevicesList(guard_.Devices(), *call.device, words), true));
}

WebResponse WebSite::RevokePost(Call& call) {
  const PageWords& words = *call.words;
  const std::optional<std::string> id = FieldOf(call.form, "id");
  if (!id) return Trouble(400, words);
  if (!guard_.Revoke(*id)) {
    return HtmlResponse(400, Document(words, words.devices,
                                      Said(words.no_such_device, false) +
                                          DevicesList(guard_.Devices(), *call.device, words),
                                      true));
  }
  if (*id == call.device->id) {
    WebResponse response = HtmlResponse(
        200, Document(words, words.devices,
                      "<p class=\"said\" role=\"status\">" + Html::Text(words.revoked_here) + "</p>", false));
    response.headers.emplace_back("Set-Cookie", std::string(kDeviceCookie) +
                                                    "=; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=0");
    return response;
  }
  return DevicesPage(call);
}

WebResponse WebSite::StatusJson(Call& call) {
  const PageWords& words = *call.words;
  const std::int64_t now = now_();
  nlohmann::json limits = nlohmann::json::array();
  const std::vector<LimitView> views = guard_.Limits(call.chinese);
  for (const LimitView& view : views) {
    nlohmann::json limit;
    limit["account"] = ValidUtf8(view.account);
    const bool fresh = view.status && Fresh(*view.status, now);
    limit["running"] = fresh;
    limit["words"] = ValidUtf8(fresh ? view.words : words.not_running);
    if (view.status) {
      const GuardStatus& status = *view.status;
      limit["date"] = IsoDateText(status.date);
      limit["used"] = status.total;
      limit["limit"] = status.limit ? nlohmann::json(*status.limit) : nlohmann::json();
      limit["extra"] = status.extra;
      limit["left"] = status.left ? nlohmann::json(*status.left) : nlohmann::json();
      limit["week"] = status.week ? nlohmann::json(*status.week) : nlohmann::json();
      limit["ending"] = status.ending;
      limit["end"] = ValidUtf8(status.end);
      limit["ends_at"] = ValidUtf8(status.ends_at);
      limit["updated"] = status.updated;
      const Shown shown = ShownOf(status, words, call.chinese);
      limit["shown"] = {{"used", shown.used}, {"limit", shown.limit}, {"left", shown.left}};
    }
    limits.push_back(std::move(limit));
  }
  // The open requests, each with the card it is on.
  const PageDay day = PageDayOf(views, now);
  nlohmann::json open = nlohmann::json::array();
  // Midnight closes an open request: today's are all there are.
  for (const TimeRequest& request : guard_.Requests(1)) {
    if (request.state != RequestState::kOpen) continue;
    const LimitView* card = CardOf(views, request.limit);
    open.push_back({{"id", request.id},
                    {"asker", ValidUtf8(request.asker)},
                    {"account", ValidUtf8(card ? card->account : request.limit)},
                    {"seconds", request.seconds},
                    {"words", ValidUtf8(request.words)},
                    {"asked_at", request.asked_at},
                    {"when", ValidUtf8(WhenAsked(request, day))}});
  }
  return JsonResponse(200, {{"limits", std::move(limits)}, {"requests", std::move(open)}, {"refresh", kRefreshSeconds}});
}

WebResponse WebSite::Script(Call&) {
  WebResponse response;
  response.headers.emplace_back("Content-Type", "text/javascript; charset=utf-8");
  response.body = PageScript();
  return response;
}

WebResponse WebSite::Stylesheet(Call&) {
  WebResponse response;
  response.headers.emplace_back("Content-Type", "text/css; charset=utf-8");
  response.body = PageStylesheet();
  return response;
}

}  // namespace daylimit
