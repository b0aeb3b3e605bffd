#pragma once
// A scriptable web site on its own loopback address: robots.txt, pages in any charset,
// redirects, slow and huge answers. Unscripted paths (robots.txt included) answer 404.
#include <string>
#include <string_view>

#include "fake_service.h"

namespace telvane::kit {

class FakeWebSite : public FakeService {
 public:
  using FakeService::FakeService;

  // robots.txt with this text (200, text/plain).
  void robots(std::string text);
  // robots.txt answering only a status (404, 500 ...), optionally after a delay.
  void robots_status(int status, double delay = 0);
  // A page; the body bytes are sent as given (see encode() for other charsets).
  void page(const std::string& path, std::string body, std::string content_type = "text/html; charset=utf-8",
            int status = 200);
  void redirect(const std::string& from, const std::string& to, int status = 302);
  // A page answered after `delay` seconds.
  void slow(const std::string& path, double delay, std::string body = "<html><body>slow</body></html>");
  // A body of `bytes` bytes streamed in chunks (optionally slowly).
  void huge(const std::string& path, std::uint64_t bytes, std::string content_type = "text/html",
            double chunk_delay = 0);

  // UTF-8 text converted to `charset` bytes with iconv (e.g. "CP949", "EUC-KR", "UTF-16LE").
  static std::string encode(std::string_view utf8, std::string_view charset);
};

}  // namespace telvane::kit
