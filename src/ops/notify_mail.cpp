// Mail through the office's SMTP server: the MIME message and its sending with libcurl.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "ops/notify.h"
#include "store/paths.h"
#include "store/secret_mask.h"
#include "util/clock.h"
#include "util/dates.h"
#include "util/log.h"

namespace telvane::ops {
namespace {

namespace fs = std::filesystem;

// The longest encoded line MIME allows, not counting its CRLF.
constexpr std::size_t kBase64Line = 76;
// A multiple of 3, so a full word encodes without padding.
constexpr std::size_t kWordBytes = 45;  // 60 base64 characters: with "=?UTF-8?B?" and "?=", 72

// The buffer has one byte more than the encoded text for the NUL EVP_EncodeBlock appends; the
// resize to its returned length removes it.
std::string base64(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64_lines(std::string_view bytes) {
  const std::string flat = base64(bytes);
  std::string out;
  // Room for the text, a CRLF per full line and one for the remainder: 100 bytes encode to 136
  // characters, sent as lines of 76 and 60, which makes 140 with both breaks.
  out.reserve(flat.size() + flat.size() / kBase64Line * 2 + 2);
  for (std::size_t i = 0; i < flat.size(); i += kBase64Line) {
    out.append(flat, i, kBase64Line);
    out += "\r\n";
  }
  return out;
}

// Control characters count as not plain, so a subject with a line break is base64-encoded and the
// break cannot end the header early. Empty text is plain.
bool plain_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80 || c < 0x20) return false;
  return true;
}

// Every line break as CRLF, as SMTP wants, and no line that is a lone ".".
std::string crlf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dropping every '\r' first makes "a\r\nb" and "a\nb" come out the same, with no doubled '\r';
    // a '\r' standing alone disappears.
    if (text[i] == '\r') continue;
    if (text[i] == '\n')
      out += "\r\n";
    else
      out += text[i];
  }
  return out;
}

std::string rfc5322_date() {
  const std::time_t t = std::chrono::system_clock::to_time_t(util::clock().wall_now());
  std::tm local = util::local_time(t);
  char buf[64];
#ifdef _WIN32
  // The Windows C runtime's %z names the zone instead of giving its offset.
  std::tm as_utc = local;
  // _mkgmtime reads the local clock fields as if they were UTC, so the difference from the true
  // time is the zone offset. Nine hours ahead gives 32400 seconds, 540 minutes, "+0900". It works
  // on a copy because the call may rewrite its argument.
  const long long offset = static_cast<long long>(_mkgmtime(&as_utc) - t);
  // The sign is taken off before dividing and printed separately, so hours and minutes are both
  // non-negative.
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S", &local);
  return fmt::format("{} {}{:02d}{:02d}", buf, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
#else
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &local);
  return buf;
#endif
}

// The file name as RFC 2231 extended parameter text (UTF-8, percent-encoded).
std::string extended_value(std::string_view text) {
  std::string out = "UTF-8''";
  // Works byte by byte, so a character of three UTF-8 bytes becomes three escapes: "가" turns into
  // %EA%B0%80 and a space into %20.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Read position within the message. It holds a view, so the message string must outlive the
// transfer.
struct Upload {
  std::string_view data;
  std::size_t sent = 0;
};

// libcurl calls this repeatedly, with room for size * count bytes. Each call copies what fits and
// moves `sent` on; once everything is sent it returns 0, which libcurl takes as the end of the
// message.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up->data.size() - up->sent);
  std::memcpy(buffer, up->data.data() + up->sent, n);
  up->sent += n;
  return n;
}

// libcurl's global setup has to come before the first handle; call_once keeps threads sending at
// the same time from running it twice.
void curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace detail {

std::string encode_header_word(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    // Cuts at 45 bytes, then moves back while the next byte is a UTF-8 continuation byte. With one
    // ASCII letter followed by three-byte characters, byte 45 lies inside a character that starts
    // at 43, so the word takes 43 bytes.
    std::size_t end = std::min(text.size(), from + kWordBytes);
    // Back up to the start of a character so none is split between two words.
    while (end < text.size() && end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // A folded header continues on a line that starts with a space; readers drop that break
    // between two encoded words, so the text joins up again.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(from, end - from)) + "?=";
    from = end;
  }
  return out;
}

std::string build_message(std::string_view from, std::string_view to, std::string_view subject,
                          std::string_view body, const std::optional<MailAttachment>& attachment,
                          std::string_view boundary, std::string_view date) {
  std::string m;
  m += fmt::format("Date: {}\r\n", date);
  m += fmt::format("From: <{}>\r\n", from);
  m += fmt::format("To: <{}>\r\n", to);
  m += fmt::format("Subject: {}\r\n", encode_header_word(subject));
  m += "MIME-Version: 1.0\r\n";
  // Begins with its own headers and the blank line after them. Without an attachment they complete
  // the message headers; with one, the same text becomes the first part of the multipart body.
  const std::string text_part =
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64_lines(crlf(body));
  if (!attachment) return m + text_part;
  // The boundary is quoted because the one send_email passes contains '=', which a bare parameter
  // value may not hold. Its '_' is not in the base64 alphabet, so no encoded line can match it.
  m += fmt::format("Content-Type: multipart/mixed; boundary=\"{}\"\r\n\r\n", boundary);
  m += fmt::format("--{}\r\n", boundary) + text_part;
  m += fmt::format("--{}\r\n", boundary);
  m += fmt::format("Content-Type: {}; name=\"{}\"\r\n", attachment->content_type,
                   encode_header_word(attachment->file_name));
  m += "Content-Transfer-Encoding: base64\r\n";
  m += fmt::format("Content-Disposition: attachment; filename*={}\r\n\r\n",
                   extended_value(attachment->file_name));
  m += base64_lines(attachment->bytes);
  // The two dashes after the boundary mark the end of the last part.
  m += fmt::format("--{}--\r\n", boundary);
  return m;
}

}  // namespace detail

bool send_email(const MailServer& server, const std::string& to, const std::string& subject,
                const std::string& body, const std::optional<fs::path>& attachment) {
  if (server.host.empty() || to.empty()) return false;
  // Logs the reason with the password masked and returns false, so each failure can be returned in
  // one statement.
  auto fail = [&](const std::string& why) {
    util::log_warning("메일 전송 오류: {}", store::mask_values(why, {server.password}));
    return false;
  };
  try {
    const std::string from = server.user.empty() ? to : server.user;
    std::optional<detail::MailAttachment> part;
    std::error_code ec;
    if (attachment && !attachment->empty() && fs::is_regular_file(*attachment, ec)) {
      std::ifstream in(*attachment, std::ios::binary);
      // A file that exists but cannot be opened stops the mail, whereas a missing file lets it go
      // out without an attachment.
      if (!in) return fail("첨부 파일을 읽을 수 없습니다: " + store::path_text(attachment->filename()));
      part = detail::MailAttachment{store::path_text(attachment->filename()), std::string(XLSX_MEDIA_TYPE),
                                    std::string(std::istreambuf_iterator<char>(in), {})};
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string message = detail::build_message(from, to, subject, body, part,
                                                      fmt::format("=_telvane_{:x}", stamp), rfc5322_date());

    curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) return fail("curl을 시작하지 못했습니다");
    struct curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    // libcurl keeps the pointer to the recipient list instead of copying it, so the list is freed
    // by this guard and not before the transfer.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt_guard(rcpt, curl_slist_free_all);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Upload upload{message};
    const std::string url = fmt::format("smtp://{}:{}", server.host, server.port);
    const std::string mail_from = "<" + from + ">";
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host being connected to, beyond being signed by a
    // known authority.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = store::path_text(server.ca_file);
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (!server.user.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    // Makes libcurl send a message, taking its content from the read function below.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    // Seconds to milliseconds, 30 becoming 30000. This limit covers the whole transfer, upload
    // included, and the next one just the connecting.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(server.timeout * 1000));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(server.timeout * 1000));
    // Keeps libcurl from using signals for timeouts, which do not go well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
      return fail(errbuf[0] ? fmt::format("{} ({})", curl_easy_strerror(rc), errbuf)
                            : curl_easy_strerror(rc));
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace telvane::ops
