#pragma once
// The three ways of telling the office that a run has finished: a Telegram message, a mail
// through the office's SMTP server, and a desktop notification. Each does nothing and answers
// false when its settings are empty, and never raises: a failure is false plus, for Telegram
// and mail, one warning in the run log.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_notify.h"
#include "store/config.h"

namespace telvane::ops {

inline constexpr double kTelegramMessageTimeout = 15;
inline constexpr double kTelegramDocumentTimeout = 60;

// sendMessage as a form with chat_id and text; then, when the message was accepted and the
// file exists, sendDocument with the file. True when the message was accepted. The token never
// appears in a log line.
bool send_telegram(const std::string& token, const std::string& chat_id, const std::string& text,
                   const std::optional<std::filesystem::path>& attachment = std::nullopt,
                   const std::string& base_url = std::string(store::DEFAULT_TELEGRAM_BASE_URL));

// The office's mail server. Certificates are always verified; `ca_file` names a CA bundle to
// trust instead of the system's (empty: the system's).
struct MailServer {
  std::string host;
  int port = store::default_whole("SMTP_PORT");
  std::string user;
  std::string password;
  std::filesystem::path ca_file;
  double timeout = 30;
};

// A plain-text mail (UTF-8) with the workbook attached when the file exists, sent with STARTTLS
// always required; login only with a user. The sender is the user, else the recipient.
bool send_email(const MailServer& server, const std::string& to, const std::string& subject,
                const std::string& body,
                const std::optional<std::filesystem::path>& attachment = std::nullopt);

// A desktop notification of the title and the first three lines of the text.
bool send_toast(const std::string& title, const std::string& text,
                const platform::DesktopNotifier& notifier = {});

inline constexpr std::string_view XLSX_MEDIA_TYPE =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

namespace detail {

// & < > ' " as their five entities, ampersand first.
std::string escape_markup(std::string_view text);
// The title, then at most the first three lines of the text, each escaped.
std::vector<std::string> toast_lines(std::string_view title, std::string_view text);

// The toast document (Windows toast schema, template ToastGeneric): one text element per line,
// the lines already escaped.
std::string toast_xml(const std::vector<std::string>& escaped_lines);
// The PowerShell script that shows `xml` as a toast under Windows PowerShell's application
// identity. The document travels as base64, so no text of it can end the script's quoting.
std::string toast_script(std::string_view xml);

// RFC 2047 encoded words (UTF-8, base64) for a header value that is not plain ASCII; each word
// within 75 characters and never splitting a character.
std::string encode_header_word(std::string_view text);

struct MailAttachment {
  std::string file_name;
  std::string content_type;
  std::string bytes;
};

// The whole message as sent: headers, a UTF-8 text part and the attachment, base64 lines of 76.
std::string build_message(std::string_view from, std::string_view to, std::string_view subject,
                          std::string_view body, const std::optional<MailAttachment>& attachment,
                          std::string_view boundary, std::string_view date);

}  // namespace detail

}  // namespace telvane::ops
