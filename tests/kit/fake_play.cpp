/*
 * Serves app-detail pages that a test stores by id, looked up per request under mutex_, and builds
 * store-like HTML for them.
 */
#include "fake_play.h"

namespace telvane::kit {

FakePlayStore::FakePlayStore() {
  route("GET", "/store/apps/details", [this](const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(r.param("id"));
    if (it == apps_.end()) return Reply::html("<html><body>not found</body></html>", 404);
    return Reply::html(it->second.second, it->second.first);
  });
}

void FakePlayStore::app(const std::string& id, std::string html, int status) {
  std::lock_guard lock(mutex_);
  // Storing an id again replaces its page, also while the server runs.
  apps_[id] = {status, std::move(html)};
}

void FakePlayStore::robots(std::string text) {
  answer("GET", "/robots.txt", Reply::bytes(std::move(text), "text/plain"));
}

std::string FakePlayStore::app_page(std::string_view name, std::string_view developer,
                                    std::string_view support_html, std::string_view extra_html) {
  std::string html = "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\">";
  // Name, developer and the HTML arguments go in unescaped, so a caller has to escape a name such
  // as A&B itself.
  html += "<title>" + std::string(name) + " - Apps on Google Play</title>";
  html += "<meta property=\"og:title\" content=\"" + std::string(name) + "\">";
  // The support heading's text also stands in this script, so a parser that searches raw text
  // instead of headings finds it even on a page without the section.
  html +=
      "<script>var data = {\"k\": \"앱 지원 in script\"};</script><style>.a{color:red}</style></head><body>";
  html += "<header><h1 itemprop=\"name\"><span>" + std::string(name) + "</span></h1>";
  html += "<div class=\"dev\"><a href=\"/store/apps/dev?id=123456789\"><span>" + std::string(developer) +
          "</span></a></div></header>";
  html += "<section><h2>앱 정보</h2><div>멋진 앱입니다.</div></section>";
  if (!support_html.empty()) {
    html += "<section><header><h2>앱 지원</h2><i class=\"icon\">expand_more</i></header><div>";
    html += support_html;
    html += "</div></section>";
  }
  html += extra_html;
  html += "</body></html>";
  return html;
}

}  // namespace telvane::kit
