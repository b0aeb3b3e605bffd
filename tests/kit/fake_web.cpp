/*
 * Turns each kind of scripted page into a Reply and registers it for GET on one path through
 * answer(). encode() stands apart: it prepares body bytes for page() when a test wants a charset
 * other than UTF-8.
 */
#include "fake_web.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace telvane::kit {

void FakeWebSite::robots(std::string text) {
  answer("GET", "/robots.txt", Reply::bytes(std::move(text), "text/plain"));
}

void FakeWebSite::robots_status(int status, double delay) {
  Reply r = Reply::status_only(status, "robots");
  r.delay = delay;
  answer("GET", "/robots.txt", r);
}

void FakeWebSite::page(const std::string& path, std::string body, std::string content_type, int status) {
  answer("GET", path, Reply::bytes(std::move(body), std::move(content_type), status));
}

void FakeWebSite::redirect(const std::string& from, const std::string& to, int status) {
  answer("GET", from, Reply::redirect(to, status));
}

void FakeWebSite::slow(const std::string& path, double delay, std::string body) {
  Reply r = Reply::html(std::move(body));
  r.delay = delay;
  answer("GET", path, r);
}

void FakeWebSite::huge(const std::string& path, std::uint64_t bytes, std::string content_type,
                       double chunk_delay) {
  Reply r;
  r.content_type = std::move(content_type);
  r.stream_bytes = bytes;
  r.chunk_delay = chunk_delay;
  answer("GET", path, r);
}

std::string FakeWebSite::encode(std::string_view utf8, std::string_view charset) {
  iconv_t cd = iconv_open(std::string(charset).c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown charset");
  // Four output bytes per input byte, plus 16 for a byte order mark, also holds UTF-32: "abc" gets
  // 28 bytes and needs 16.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  // Closed before the check, so the throw below cannot leak the descriptor.
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::invalid_argument("text not representable in charset");
  // o_left is the unused tail: "가" is 3 bytes, gets a buffer of 28, fills 2 in CP949 and leaves
  // 26.
  out.resize(out.size() - o_left);
  return out;
}

}  // namespace telvane::kit
