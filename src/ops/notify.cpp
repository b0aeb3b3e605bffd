/*
 * Delivers the two notifications that need no mail server: a Telegram message posted over HTTP and
 * a desktop notification. Telegram runs in two steps, the text first and the file after it is
 * accepted, and the text alone decides the result. The desktop path escapes the title and text
 * into lines; Windows wraps them in XML and a script handed to PowerShell, while other systems
 * pass title and body to the platform notifier. Failures come back as false, and on the Telegram
 * path the token is masked in the warnings.
 */
#include "ops/notify.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "sources/http.h"
#include "store/paths.h"
#include "store/secret_mask.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::ops {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToastTextLines = 3;
constexpr std::size_t kTelegramBodyShown = 200;
// Toasts need a registered application identity; Windows PowerShell has one on every PC.
constexpr std::string_view kPowerShellAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

std::string trimmed_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool success(int status) { return status >= 200 && status < 300; }

// False for no path, an empty path, a directory or a file that is gone. The error_code overload
// keeps a failed lookup from throwing, so it counts as no file.
bool file_present(const std::optional<fs::path>& path) {
  std::error_code ec;
  return path && !path->empty() && fs::is_regular_file(*path, ec);
}

}  // namespace

namespace detail {

// One pass over the input, so the ampersand of an entity just written is not escaped again: "a<b &
// c" becomes "a&lt;b &amp; c". Bytes above ASCII pass through unchanged, which leaves UTF-8
// intact.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> toast_lines(std::string_view title, std::string_view text) {
  std::vector<std::string> lines = {escape_markup(title)};
  std::size_t from = 0;
  // The limit of 4 counts the title already in the list. Because `from` may equal the size, an
  // empty text still yields one empty line, and "a\n" yields "a" and an empty line.
  while (from <= text.size() && lines.size() < 1 + kToastTextLines) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    // Text with Windows line breaks leaves a '\r' at the end of each piece, since the split is at
    // '\n' alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(escape_markup(line));
    if (end == text.size()) break;
    from = end + 1;
  }
  return lines;
}

std::string toast_xml(const std::vector<std::string>& escaped_lines) {
  std::string out = "<toast><visual><binding template=\"ToastGeneric\">";
  for (const auto& line : escaped_lines) out += "<text>" + line + "</text>";
  out += "</binding></visual></toast>";
  return out;
}

std::string toast_script(std::string_view xml) {
  // Base64 turns every started group of 3 bytes into 4 characters; the extra byte is for the
  // terminating NUL that EVP_EncodeBlock writes. The resize below cuts that NUL off again.
  std::string encoded(4 * ((xml.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(xml.data()), static_cast<int>(xml.size()));
  encoded.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  // With 'Stop', an error in any later step ends the script instead of letting it run on, so
  // send_toast can see the failure in the exit code.
  return "$ErrorActionPreference = 'Stop'; "
         "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
         "WindowsRuntime] | Out-Null; "
         "[Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime] "
         "| "
         "Out-Null; "
         "$xml = New-Object Windows.Data.Xml.Dom.XmlDocument; "
         "$xml.LoadXml([System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('" +
         encoded +
         "'))); "
         "$toast = New-Object Windows.UI.Notifications.ToastNotification $xml; "
         "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('" +
         std::string(kPowerShellAppId) + "').Show($toast)";
}

}  // namespace detail

bool send_telegram(const std::string& token, const std::string& chat_id, const std::string& text,
                   const std::optional<fs::path>& attachment, const std::string& base_url) {
  if (token.empty() || chat_id.empty()) return false;
  const std::string base = trimmed_base(base_url) + "/bot" + token;
  // The request address contains the token, and an exception text may quote that address, so
  // warnings pass through this first.
  auto hide = [&](std::string s) { return store::mask_values(std::move(s), {token}); };
  sources::HttpClient http;
  try {
    // Both values are percent-encoded, so an '&', '=' or line break in the text stays part of its
    // field.
    const std::string form = "chat_id=" + sources::url_encode(chat_id) + "&text=" + sources::url_encode(text);
    const auto answer = http.send(sources::HttpRequest::post(
        base + "/sendMessage", form, "application/x-www-form-urlencoded", kTelegramMessageTimeout));
    if (!success(answer.status)) {
      util::log_warning("텔레그램 전송 실패: {}",
                        hide(std::string(util::first_chars(answer.body, kTelegramBodyShown))));
      return false;
    }
    // Reached after the message was accepted. A missing file is skipped without a warning and the
    // result is still true.
    if (file_present(attachment)) {
      sources::HttpRequest doc;
      doc.method = "POST";
      doc.url = base + "/sendDocument";
      doc.timeout = kTelegramDocumentTimeout;
      doc.form.push_back(sources::FormPart{"chat_id", chat_id, {}, {}, {}});
      doc.form.push_back(sources::FormPart{"document",
                                           {},
                                           *attachment,
                                           store::path_text(attachment->filename()),
                                           std::string(XLSX_MEDIA_TYPE)});
      // The message went out; a failed upload does not take that back.
      try {
        http.send(doc);
      } catch (const sources::TransportError& e) {
        util::log_warning("텔레그램 전송 오류: {}", hide(e.what()));
      }
    }
    return true;
  } catch (const std::exception& e) {
    util::log_warning("텔레그램 전송 오류: {}", hide(e.what()));
    return false;
  }
}

bool send_toast(const std::string& title, const std::string& text,
                const platform::DesktopNotifier& notifier) {
  const auto lines = detail::toast_lines(title, text);
#ifdef _WIN32
  // Without a runner there is nothing to start PowerShell with, so this counts as not shown.
  if (!notifier.runner) return false;
  try {
    const auto out = notifier.runner({notifier.program, "-NoProfile", "-ExecutionPolicy", "Bypass",
                                      "-Command", detail::toast_script(detail::toast_xml(lines))},
                                     platform::kDesktopNotifyTimeout);
    // All three are needed: a process that never started or was stopped by the timeout has no
    // meaningful exit code.
    return out.started && !out.timed_out && out.exit_code == 0;
  } catch (const std::exception&) {
    return false;
  }
#else
  // The title is plain text to the notification service; the body may be read as markup.
  std::string body;
  // Starts at 1 because lines[0] is the escaped title; the unescaped title is passed separately
  // below.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) body += '\n';
    body += lines[i];
  }
  try {
    return platform::show_desktop_notification(title, body, notifier);
  } catch (const std::exception&) {
    return false;
  }
#endif
}

}  // namespace telvane::ops
