// The three notification channels against loopback fakes and a real child process: what the
// Telegram fake and the SMTP fake received, what a desktop notification is shown with, and that
// every failure is false with a warning that never shows a secret.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "kit/fake_smtp.h"
#include "kit/fake_telegram.h"
#include "kit/fake_web.h"
#include "kit/log_capture.h"
#include "kit/temp_dir.h"
#include "ops/notify.h"
#include "store/paths.h"
#ifdef _WIN32
#include "kit/windows_child.h"
#endif

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Two lines of Korean text: the line break shows how each channel treats line ends, and the
// letters whether UTF-8 arrives intact.
const std::string kText = "[연락처 조회] 2026-11-02 완료\n새로 확보 2곳 · 일부 확보 0곳";

fs::path workbook(const kit::TempDir& dir) {
  const fs::path p = dir.path() / store::u8path("2026-11-02_연락처조회결과.xlsx");
  // The length is given because the text contains a zero byte, at which a plain literal would end:
  // 4 signature bytes, 16 of text with its spaces, then 0x00 and 0xff make 22. The temporary
  // stream closes with this statement, so the file is complete when the path is returned.
  std::ofstream(p, std::ios::binary) << std::string("PK\x03\x04 workbook bytes \x00\xff", 22);
  return p;
}

// A base URL on loopback where nothing listens.
std::string closed_base_url() {
  // The server stops when this goes out of scope, after its address has been copied into the
  // result, so the caller gets a URL whose port was just released.
  kit::FakeWebSite gone;
  return gone.base_url();
}

TEST(Telegram, EmptySettingsSendNothing) {
  kit::FakeTelegram tg;
  EXPECT_FALSE(ops::send_telegram("", "42", kText, std::nullopt, tg.base_url()));
  EXPECT_FALSE(ops::send_telegram(tg.token(), "", kText, std::nullopt, tg.base_url()));
  // Neither call reached the server: an empty token or chat id is turned down before any request
  // is made.
  EXPECT_EQ(tg.count(), 0u);
}

TEST(Telegram, TheMessageGoesAsAFormAndTheWorkbookAsADocument) {
  kit::TempDir dir;
  kit::FakeTelegram tg;
  const auto book = workbook(dir);
  EXPECT_TRUE(ops::send_telegram(tg.token(), "-100123", kText, book, tg.base_url()));
  ASSERT_EQ(tg.messages().size(), 1u);
  EXPECT_EQ(tg.messages()[0].chat_id, "-100123");
  EXPECT_EQ(tg.messages()[0].text, kText);
  // The first request is the form, so the message is sent ahead of the document.
  EXPECT_EQ(tg.requests()[0].header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(tg.documents().size(), 1u);
  const auto doc = tg.documents()[0];
  EXPECT_EQ(doc.chat_id, "-100123");
  EXPECT_EQ(doc.file_name, "2026-11-02_연락처조회결과.xlsx");
  // Byte for byte, including the zero byte and 0xff, which any treatment as text would damage.
  EXPECT_EQ(doc.bytes, kit::read_file(book));
}

TEST(Telegram, AMissingAttachmentOrAFailedUploadStillCountsTheMessage) {
  kit::TempDir dir;
  kit::FakeTelegram tg;
  // A path with no file behind it skips the upload, and the message alone decides the result.
  EXPECT_TRUE(ops::send_telegram(tg.token(), "42", kText, dir.path() / "없는파일.xlsx", tg.base_url()));
  EXPECT_EQ(tg.documents().size(), 0u);
  // Changes the answer to uploads only; the message before it is still accepted.
  tg.document_reply(kit::Reply::json(R"({"ok":false,"description":"Request Entity Too Large"})", 413));
  EXPECT_TRUE(ops::send_telegram(tg.token(), "42", kText, workbook(dir), tg.base_url()));
  // This one is the refused upload, which did reach the server; the missing file never led to a
  // request.
  EXPECT_EQ(tg.documents().size(), 1u);
}

TEST(Telegram, ARefusalOrNoAnswerIsFalseAndTheTokenNeverShows) {
  kit::LogCapture log;
  kit::FakeTelegram tg("999:RIGHT");
  const std::string wrong = "777:WRONG-secret";
  // The error text repeats the token, so logging the reply as it came would show it. The masking
  // has to cover the server's answer as well as the request.
  tg.message_reply(
      kit::Reply::json(R"({"ok":false,"error_code":400,"description":"chat not found 999:RIGHT"})", 400));
  EXPECT_FALSE(ops::send_telegram("999:RIGHT", "42", kText, std::nullopt, tg.base_url()));
  // The fake knows only the token it was built with and answers this one with 401.
  EXPECT_FALSE(ops::send_telegram(wrong, "42", kText, std::nullopt, tg.base_url()));
  // No reply at all takes another path, with the warning 전송 오류 in place of 전송 실패. The bot API
  // carries the token in the URL, so an error text naming the URL could leak it.
  EXPECT_FALSE(ops::send_telegram(wrong, "42", kText, std::nullopt, closed_base_url()));
  EXPECT_EQ(log.count("[WARNING] 텔레그램 전송 실패: {\"ok\":false,\"error_code\":400"), 1) << log.text();
  EXPECT_EQ(log.count("[WARNING] 텔레그램 전송 실패: {\"ok\":false,\"error_code\":401"), 1) << log.text();
  EXPECT_EQ(log.count("[WARNING] 텔레그램 전송 오류: "), 1) << log.text();
  // Looks for a part of the token, so a token that is only partly masked is caught too.
  EXPECT_EQ(log.text().find("RIGHT"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("WRONG"), std::string::npos) << log.text();
}

class MailTest : public ::testing::Test {
 protected:
  // The default login is the one the tests give to FakeSmtp. The CA file comes from the same
  // server, since its certificate is unknown to the system store.
  ops::MailServer server_for(const kit::FakeSmtp& smtp, std::string user = "office@telvane.test",
                             std::string password = "pw-secret") {
    ops::MailServer s;
    s.host = smtp.host();
    s.port = smtp.port();
    s.user = std::move(user);
    s.password = std::move(password);
    s.ca_file = smtp.ca_file();
    s.timeout = 10;
    return s;
  }
  kit::TempDir dir;
  kit::LogCapture log;
};

// The body part and the attachment part of a multipart message.
struct Parts {
  // text and attachment are already decoded from base64; attachment_head holds that part's MIME
  // headers as they were sent.
  std::string text, attachment_head, attachment;
};
// Expects exactly two parts. Without a boundary, or with another number of parts, it returns empty
// strings, so the caller's comparison fails instead of this helper.
Parts parts_of(const std::string& message) {
  const std::string boundary_key = "boundary=\"";
  const auto b = message.find(boundary_key);
  if (b == std::string::npos) return {};
  // The delimiter is the boundary with two dashes in front: boundary="abc" gives --abc. The
  // header's own copy follows a quote and lacks these dashes, so the first hit below is a real
  // delimiter.
  const std::string boundary =
      "--" + message.substr(b + boundary_key.size(),
                            message.find('"', b + boundary_key.size()) - b - boundary_key.size());
  std::vector<std::string> chunks;
  std::size_t at = message.find(boundary);
  while (at != std::string::npos) {
    const auto next = message.find(boundary, at + boundary.size());
    // A part lies between two delimiters, so the closing one ends the last part and starts none.
    if (next == std::string::npos) break;
    // The 2 skips the CRLF after the delimiter and is taken off the length again, so the chunk
    // ends right where the next delimiter begins.
    chunks.push_back(message.substr(at + boundary.size() + 2, next - at - boundary.size() - 2));
    at = next;
  }
  Parts p;
  if (chunks.size() != 2) return p;
  // Headers end at the first empty line; the 4 steps over its two CRLF pairs.
  auto body_of = [](const std::string& c) { return c.substr(c.find("\r\n\r\n") + 4); };
  p.text = kit::base64_decode(body_of(chunks[0]));
  p.attachment_head = chunks[1].substr(0, chunks[1].find("\r\n\r\n"));
  p.attachment = kit::base64_decode(body_of(chunks[1]));
  return p;
}

TEST_F(MailTest, AKoreanMailWithTheWorkbookGoesOverTlsAfterLogin) {
  kit::FakeSmtp smtp({true, "office@telvane.test", "pw-secret"});
  const auto book = workbook(dir);
  const std::string subject = "[연락처 조회] 2026-11-02 새로 확보 2곳";
  ASSERT_TRUE(ops::send_email(server_for(smtp), "boss@telvane.test", subject, kText, book)) << log.text();
  ASSERT_EQ(smtp.mails().size(), 1u);
  const auto mail = smtp.mails()[0];
  EXPECT_TRUE(mail.tls);
  EXPECT_TRUE(mail.authenticated);
  // The login name also serves as the sender.
  EXPECT_EQ(mail.mail_from, "office@telvane.test");
  EXPECT_EQ(mail.rcpt, (std::vector<std::string>{"boss@telvane.test"}));
  const std::string raw_subject = kit::mail_header(mail.data, "Subject");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(raw_subject.rfind("=?UTF-8?B?", 0), 0u) << raw_subject;
  EXPECT_EQ(kit::decode_header_words(raw_subject), subject);
  const auto parts = parts_of(mail.data);
  // The single line feed in kText arrives as CRLF, the line end that mail requires.
  EXPECT_EQ(parts.text, "[연락처 조회] 2026-11-02 완료\r\n새로 확보 2곳 · 일부 확보 0곳");
  EXPECT_NE(parts.attachment_head.find(
                "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
            std::string::npos)
      << parts.attachment_head;
  // The name is sent as percent-encoded UTF-8: 연 is the bytes EC 97 B0 and becomes %EC%97%B0.
  EXPECT_NE(parts.attachment_head.find("filename*=UTF-8''2026-11-02_%EC%97%B0%EB%9D%BD%EC%B2%98"),
            std::string::npos)
      << parts.attachment_head;
  EXPECT_EQ(parts.attachment, kit::read_file(book));
  // STARTTLS came before anything else was said after the greeting's EHLO.
  const auto cmds = smtp.commands();
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[1], "STARTTLS");
}

TEST_F(MailTest, WithoutAUserThereIsNoLoginAndTheRecipientSends) {
  kit::FakeSmtp smtp;
  ASSERT_TRUE(
      ops::send_email(server_for(smtp, "", ""), "boss@telvane.test", "plain subject", "본문", std::nullopt))
      << log.text();
  const auto mail = smtp.mails().at(0);
  // With no user set there is no sender address either, so the recipient takes that place.
  EXPECT_EQ(mail.mail_from, "boss@telvane.test");
  EXPECT_FALSE(mail.authenticated);
  for (const auto& c : smtp.commands()) EXPECT_NE(c.rfind("AUTH", 0), 0u) << c;
  EXPECT_EQ(kit::mail_header(mail.data, "Subject"), "plain subject");
  // Without an attachment the mail is a single part.
  EXPECT_EQ(mail.data.find("multipart"), std::string::npos);
}

TEST_F(MailTest, EveryFailureIsFalseAndNothingIsDelivered) {
  kit::FakeSmtp smtp({true, "office@telvane.test", "pw-secret"});
  kit::FakeSmtp no_tls({false, "", ""});
  kit::FakeSmtp other;  // its CA is not the one the client is told to trust
  struct Case {
    const char* label;
    ops::MailServer server;
    std::string to;
  };
  // Changed copies of a working setup, so the CA file is the one thing that can make these two
  // cases fail.
  auto untrusted = server_for(smtp);
  untrusted.ca_file = other.ca_file();
  auto system_store = server_for(smtp);
  system_store.ca_file.clear();
  // The first two cases are turned down without a logged transfer error; the other four get as far
  // as talking to a server and log one warning each.
  std::vector<Case> cases = {
      {"no host",
       [&] {
         auto s = server_for(smtp);
         s.host.clear();
         return s;
       }(),
       "boss@telvane.test"},
      {"no recipient", server_for(smtp), ""},
      {"wrong password", server_for(smtp, "office@telvane.test", "wrong-secret"), "boss@telvane.test"},
      {"no STARTTLS offered", server_for(no_tls, "", ""), "boss@telvane.test"},
      {"certificate of an unknown CA", untrusted, "boss@telvane.test"},
      {"test CA not in the system store", system_store, "boss@telvane.test"},
  };
  // Counts every case that logs a transfer error, the wrong password included: 6 cases less the 2
  // with a missing setting.
  int refused_by_tls = 4;
#ifdef _WIN32
  // Wine's Schannel does not check a server certificate itself (real Windows checks it against
  // the system store), so only a CA file given to curl is checked there.
  if (kit::under_wine()) {
    // Removes the system store case, which therefore has to stay last in the list.
    cases.pop_back();
    refused_by_tls = 3;
  }
#endif
  for (const auto& c : cases) EXPECT_FALSE(ops::send_email(c.server, c.to, "제목", "본문")) << c.label;
  EXPECT_TRUE(smtp.mails().empty());
  EXPECT_TRUE(no_tls.mails().empty());
  // Without encryption the client gives up before naming a sender, so nothing of the mail goes out
  // in the clear.
  for (const auto& cmd : no_tls.commands()) EXPECT_NE(cmd.rfind("MAIL", 0), 0u) << cmd;
  EXPECT_EQ(log.count("[WARNING] 메일 전송 오류: "), refused_by_tls) << log.text();
  EXPECT_EQ(log.text().find("wrong-secret"), std::string::npos);
}

TEST(MailMessage, LongKoreanSubjectsBecomeWordsThatDecodeBackWhole) {
  const std::string subject =
      "[연락처 조회] 2026-11-02 새로 확보 12곳 - 서울·경기·부산 지역 통신판매업체 결과 안내";
  const std::string encoded = ops::detail::encode_header_word(subject);
  std::size_t from = 0;
  int words = 0;
  while (from < encoded.size()) {
    // Folded headers continue on a line that starts with a space, so this separates one encoded
    // word from the next.
    auto end = encoded.find("\r\n ", from);
    if (end == std::string::npos) end = encoded.size();
    // 75 characters is the limit RFC 2047 sets for one encoded word.
    EXPECT_LE(end - from, 75u);
    ++words;
    // Steps over CR, LF and the space. After the last word this lands beyond the end and stops the
    // loop.
    from = end + 3;
  }
  // Proves that the subject was long enough to be split at all.
  EXPECT_GE(words, 2);
  EXPECT_EQ(kit::decode_header_words(encoded), subject);
  // Plain ASCII needs no encoding and passes unchanged.
  EXPECT_EQ(ops::detail::encode_header_word("ascii only"), "ascii only");
}

TEST(Toast, TitleAndTheFirstThreeLinesWithMarkupEscaped) {
  // The title comes first and does not count towards the three body lines, so 4 and 5 are dropped.
  // A "<" becomes "&lt;" and not "&amp;lt;", so the ampersand that escaping adds is not escaped
  // again.
  EXPECT_EQ(ops::detail::toast_lines("A & <B>", "1\n2 'x' \"y\"\n3\n4\n5"),
            (std::vector<std::string>{"A &amp; &lt;B&gt;", "1", "2 &apos;x&apos; &quot;y&quot;", "3"}));
  // Text that already looks escaped is treated as plain text, so the notification shows it just as
  // it was written.
  EXPECT_EQ(ops::detail::escape_markup("&lt;"), "&amp;lt;");
}

#ifndef _WIN32  // notify-send; the Windows toast (PowerShell) is ToastDocument.*
TEST(Toast, TheNotificationProgramGetsTitleAndBodyAndItsExitCodeDecides) {
  std::vector<std::vector<std::string>> calls;
  platform::ChildOutcome answer{true, false, 0};
  platform::DesktopNotifier n;
  // Stands in for starting a process. It captures `answer` by reference, so each assignment
  // further down decides what the next call returns.
  n.runner = [&](const std::vector<std::string>& argv, double timeout) {
    calls.push_back(argv);
    EXPECT_EQ(timeout, 20);
    return answer;
  };
  EXPECT_TRUE(ops::send_toast("Telvane - 새로 확보 2곳 & <b>",
                              "정밀 조회 5곳 · 사람 확인 1곳\n결과 파일을 확인하세요", n));
  ASSERT_EQ(calls.size(), 1u);
  // Arguments are passed unescaped, markup characters included. The "--" ends the options, so a
  // title starting with a dash is not read as one.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"notify-send", "--app-name=Telvane", "--",
                                                "Telvane - 새로 확보 2곳 & <b>",
                                                "정밀 조회 5곳 · 사람 확인 1곳\n결과 파일을 확인하세요"}));
  // Differs from the passing outcome in the exit code alone, so that is enough to make the result
  // false.
  answer = {true, false, 1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
  answer = {true, true, -1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
  answer = {false, false, -1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
}
#endif

#ifndef _WIN32  // the fake notification program is a shell script
TEST(Toast, ARealNotificationProgramIsRunWithoutAShell) {
  kit::TempDir dir;
  const fs::path script = dir / "notify-fake";
  const fs::path seen = dir / "args.txt";
  // Writes each argument in brackets on its own line, so the borders between arguments show. The
  // temporary stream is closed by the end of the statement; Linux refuses to run a file still open
  // for writing.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << seen.string()
                        << "'\nexit 0\n";
  ::chmod(script.c_str(), 0755);
  platform::DesktopNotifier n;
  n.program = script.string();
  // A shell would run both the $(...) and the backtick part; here they must arrive as plain
  // characters.
  EXPECT_TRUE(ops::send_toast("제목 $(touch x)", "본문 `id`", n));
  EXPECT_EQ(kit::read_file(seen), "[--app-name=Telvane]\n[--]\n[제목 $(touch x)]\n[본문 `id`]\n");
  // A program that cannot be started gives false, just like one that fails.
  n.program = (dir / "not-there").string();
  EXPECT_FALSE(ops::send_toast("제목", "본문", n));
}
#endif

}  // namespace
}  // namespace telvane
