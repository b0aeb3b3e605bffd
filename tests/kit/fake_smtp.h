#pragma once
// A small loopback SMTP server for the mail tests: it offers STARTTLS with a certificate from a
// test CA, takes AUTH PLAIN/LOGIN only over TLS, and records every session and mail it got.
// One connection at a time; every read has a time limit, so a stuck client cannot hang a test.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/temp_dir.h"
#include "kit/test_ca.h"

namespace telvane::kit {

struct SmtpMail {
  bool tls = false;            // the mail was sent after STARTTLS
  bool authenticated = false;  // a login succeeded before it
  std::string auth_user, auth_password;
  std::string mail_from;  // as in MAIL FROM:<...>, without the brackets
  std::vector<std::string> rcpt;
  std::string data;  // the message as received (dot-unstuffed, CRLF kept)
};

class FakeSmtp {
 public:
  struct Options {
    bool offer_starttls = true;
    std::string user, password;  // a login with these is accepted; empty user: no login wanted
  };
  FakeSmtp();
  explicit FakeSmtp(Options options);
  ~FakeSmtp();
  FakeSmtp(const FakeSmtp&) = delete;
  FakeSmtp& operator=(const FakeSmtp&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // The CA that signed the server's certificate (what a client must trust).
  const std::filesystem::path& ca_file() const { return certs_.ca_file; }

  std::vector<SmtpMail> mails() const;
  // Every command line of every session, in order ("AUTH" lines without their secrets).
  std::vector<std::string> commands() const;

 private:
  void serve();
  void session(int fd);

  Options options_;
  TempDir dir_;
  std::string host_;
  int port_ = 0;
  TestCertificates certs_;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SmtpMail> mails_;
  std::vector<std::string> commands_;
};

// The value of a header of a received message (unfolded), "" when absent.
std::string mail_header(const std::string& message, const std::string& name);
// Base64 text (line breaks allowed) decoded.
std::string base64_decode(const std::string& text);
// The decoded text of an RFC 2047 header value ("=?UTF-8?B?...?=" words).
std::string decode_header_words(const std::string& value);

}  // namespace telvane::kit
