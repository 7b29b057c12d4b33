// The page's stylesheet and its one script, served from the program itself:
// no CDN, no font from elsewhere, nothing inline (the policy allows neither).
// The script only refreshes the figures, and loads the cards again when a
// child's request comes or goes; every page works without it.
#include "web/page/web_site.h"

namespace daylimit {

const std::string& PageStylesheet() {
  static const std::string kStylesheet = R"CSS(:root { color-scheme: light dark; --line: #c8ccd2; --accent: #1f6feb; --warn: #b42318; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.45 system-ui, -apple-system, "Segoe UI", "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; }
nav { display: flex; flex-wrap: wrap; gap: .25rem 1rem; padding: .75rem 1rem; border-bottom: 1px solid var(--line); }
nav a { text-decoration: none; color: var(--accent); font-weight: 600; }
main { max-width: 40rem; margin: 0 auto; padding: .5rem 1rem 2rem; }
h1 { font-size: 1.4rem; margin: .75rem 0; }
h2 { font-size: 1.15rem; margin: .25rem 0 .5rem; }
.card { border: 1px solid var(--line); border-radius: .75rem; padding: .75rem 1rem; margin: 0 0 1rem; }
.words { margin: .25rem 0 .5rem; }
.figures { display: grid; grid-template-columns: repeat(3, 1fr); gap: .5rem; margin: 0 0 .75rem; }
.figures dt { font-size: .8rem; opacity: .75; }
.figures dd { margin: 0; font-weight: 600; }
.buttons { display: flex; flex-wrap: wrap; gap: .5rem; }
.buttons form { margin: 0; }
button { font: inherit; min-height: 2.75rem; padding: .4rem .9rem; border-radius: .5rem; border: 1px solid var(--accent);
         background: var(--accent); color: #fff; cursor: pointer; }
button.less { background: transparent; color: var(--accent); }
button.end { background: transparent; color: var(--warn); border-color: var(--warn); }
.others a { margin-right: 1rem; }
.said { padding: .5rem .75rem; border-radius: .5rem; border: 1px solid var(--accent); }
.said.refused { border-color: var(--warn); }
.problems .line { font-weight: 600; }
label { display: block; margin: 0 0 .75rem; }
input:not([type=hidden]) { display: block; width: 100%; font: inherit; padding: .5rem; margin-top: .25rem; }
textarea { display: block; width: 100%; font: 14px/1.4 ui-monospace, "DejaVu Sans Mono", monospace; padding: .5rem; margin: 0 0 .75rem; }
pre.table { overflow-x: auto; font-size: 13px; border: 1px solid var(--line); border-radius: .5rem; padding: .5rem; }
figure { margin: 0 0 1rem; }
figcaption { font-size: .85rem; opacity: .75; }
svg.chart { width: 100%; height: auto; display: block; }
svg.chart .bar { fill: var(--accent); }
svg.chart .bar.over { fill: var(--warn); }
svg.chart .allowed { stroke: currentColor; stroke-width: 2; }
svg.chart text { font-size: 9px; text-anchor: middle; fill: currentColor; }
table.history { width: 100%; border-collapse: collapse; font-size: .9rem; }
table.history th, table.history td { text-align: left; padding: .3rem .25rem; border-bottom: 1px solid var(--line); }
.devices { list-style: none; padding: 0; }
.devices li { border: 1px solid var(--line); border-radius: .75rem; padding: .75rem 1rem; margin: 0 0 .75rem; }
.devices .name { font-weight: 600; }
.devices .paired { display: block; font-size: .85rem; opacity: .75; margin: .25rem 0 .5rem; }
.request { border: 2px solid var(--accent); border-radius: .5rem; padding: .5rem .75rem; margin: 0 0 .75rem; }
.request .asks { margin: 0 0 .25rem; font-weight: 600; }
.when { font-weight: 400; opacity: .75; }
.request-words { margin: .25rem 0 .5rem; padding: .25rem .75rem; border-left: 3px solid var(--line);
                 white-space: pre-wrap; overflow-wrap: anywhere; }
.request label { display: inline-block; margin: 0 .5rem 0 0; }
.request input:not([type=hidden]) { display: inline-block; width: 5.5rem; margin: 0; }
.requests { list-style: none; padding: 0; }
.requests li { border-bottom: 1px solid var(--line); padding: .4rem 0; }
.requests .answer { font-weight: 600; }
)CSS";
  return kStylesheet;
}

const std::string& PageScript() {
  static const std::string kScript = R"JS("use strict";
// Puts the figures of /api/status into the cards every few seconds. Only
// text is set, never markup. A child's request that came or was answered
// meanwhile loads the cards again (the server writes them, escaped), unless
// the parent is typing an amount: by a GET of "/", never a reload, which
// would post again the form a refusal answered.
(function () {
  var root = document.querySelector("[data-refresh]");
  if (!root || !window.fetch) return;
  var fields = ["used", "limit", "left"];
  function idsOf(list) { return list.map(String).sort().join(" "); }
  function requestsChanged(requests) {
    var shown = Array.prototype.map.call(root.querySelectorAll("[data-request]"), function (element) {
      return element.getAttribute("data-request");
    });
    return idsOf(shown) !== idsOf(requests.map(function (request) { return request.id; }));
  }
  function typing() {
    var active = document.activeElement;
    return active && active.tagName === "INPUT" && root.contains(active);
  }
  function show(limits) {
    var cards = root.querySelectorAll("[data-account]");
    limits.forEach(function (limit) {
      Array.prototype.forEach.call(cards, function (card) {
        if (card.getAttribute("data-account") !== limit.account) return;
        var words = card.querySelector("[data-field=words]");
        if (words && typeof limit.words === "string") words.textContent = limit.words;
        fields.forEach(function (field) {
          var element = card.querySelector("[data-field=" + field + "]");
          var text = limit.shown && limit.shown[field];
          if (element && typeof text === "string") element.textContent = text;
        });
      });
    });
  }
  function refresh() {
    fetch("/api/status", { credentials: "same-origin", cache: "no-store" })
      .then(function (response) { return response.ok ? response.json() : null; })
      .then(function (body) {
        if (body && body.limits) show(body.limits);
        if (body && body.requests && requestsChanged(body.requests) && !typing()) location.replace("/");
      })
      .catch(function () {});
  }
  setInterval(refresh, )JS" + std::to_string(kRefreshSeconds * 1000) + R"JS();
})();
)JS";
  return kScript;
}

}  // namespace daylimit
