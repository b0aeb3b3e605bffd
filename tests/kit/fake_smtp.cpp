/*
 * Plays an SMTP server for one client at a time, so that tests can read back the commands and
 * mails a sender produced. The constructor makes a certificate for its address, binds a port and
 * starts a thread, where serve accepts connections and session holds each dialogue through a Line
 * that can switch from clear text to TLS. Commands and finished mails are kept under mutex_ and
 * handed out as copies. The free functions undo base64 and header encoding, and session uses the
 * base64 one for logins too.
 */
#include "kit/fake_smtp.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "kit/fake_service.h"

#ifdef _WIN32
// Winsock's names for the calls used here; a SOCKET handle fits the int this fake keeps.
#define poll WSAPoll
#define close closesocket
// Winsock has no such flag. Elsewhere it keeps a write to a departed peer from raising SIGPIPE, so
// that send returns an error instead.
#define MSG_NOSIGNAL 0
using socklen_t = int;
#endif

namespace telvane::kit {
namespace {

// Bounds each wait for data, not a whole line, so a peer that keeps sending small pieces is not
// cut off.
constexpr int kReadTimeoutMs = 10000;
constexpr std::size_t kMaxLine = 1 << 20;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One connection, plain first and TLS after STARTTLS.
class Line {
 public:
  // Borrows the socket: serve closes it only after session returns, so the destructor can still
  // send the TLS shutdown on it.
  explicit Line(int fd) : fd_(fd) {}
  ~Line() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
  }
  bool tls() const { return ssl_ != nullptr; }

  bool start_tls(const TestCertificates& certs) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ ||
        SSL_CTX_use_certificate_file(ctx_, certs.cert_file.string().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, certs.key_file.string().c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    buffer_.clear();  // nothing read in the clear may count after the upgrade
    return SSL_accept(ssl_) == 1;
  }

  bool send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const int n = ssl_ ? SSL_write(ssl_, text.data() + sent, static_cast<int>(text.size() - sent))
                         : static_cast<int>(::send(fd_, text.data() + sent,
                                                   static_cast<int>(text.size() - sent), MSG_NOSIGNAL));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // A line without its CRLF; false when the peer left or went quiet too long.
  bool read(std::string& line) {
    while (true) {
      // One chunk may hold several lines, and the rest stays for the next call: from NOOP and QUIT
      // sent together, this returns NOOP and keeps QUIT.
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (buffer_.size() > kMaxLine) return false;
      // OpenSSL may hold decrypted bytes that poll cannot see on the socket. Of a 10000-byte
      // record the first read takes 4096; without this test the wait for the other 5904 could last
      // until the time-out.
      if (!ssl_ || SSL_pending(ssl_) == 0) {
        pollfd p{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
        if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
      }
      char chunk[4096];
      const int n =
          ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

// Cuts FROM:<x> SIZE=9 down to x, and <> to an empty string; an argument without brackets comes
// back whole.
std::string between_brackets(const std::string& arg) {
  const auto a = arg.find('<'), b = arg.rfind('>');
  if (a == std::string::npos || b == std::string::npos || b < a) return arg;
  return arg.substr(a + 1, b - a - 1);
}

}  // namespace

std::string base64_decode(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.empty()) return {};
  std::string out(clean.size(), '\0');
  // EVP_DecodeBlock writes 3 bytes for each 4 characters and counts padding as zero bytes, which
  // come off below: TQ== gives n = 3, pad = 2 and the single byte M. Invalid input gives an empty
  // string.
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  while (pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Takes the first header of that name, ignoring case, from the part before the blank line. Folded
// lines are joined with their leading blank kept, so "Hi" continued by " there" gives "Hi there";
// a missing header gives an empty string.
std::string mail_header(const std::string& message, const std::string& name) {
  const std::string head = message.substr(0, message.find("\r\n\r\n"));
  std::string value;
  bool in = false;
  std::size_t from = 0;
  while (from <= head.size()) {
    std::size_t end = head.find("\r\n", from);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(from, end - from);
    if (in && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
    } else if (in) {
      break;
    } else if (upper(line.substr(0, name.size() + 1)) == upper(name + ":")) {
      value = line.substr(name.size() + 1);
      in = true;
    }
    from = end + 2;
  }
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

// Decodes the B-encoded words and joins them without the text between them: =?UTF-8?B?SGk=?=
// =?UTF-8?B?IQ==?= gives Hi!. The bytes stay in the word's charset, other encodings add nothing,
// and a value without a complete word comes back unchanged.
std::string decode_header_words(const std::string& value) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto start = value.find("=?", pos);
    if (start == std::string::npos) break;
    const auto q1 = value.find('?', start + 2);
    const auto q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    const auto end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos) break;
    if (upper(value.substr(q1 + 1, q2 - q1 - 1)) == "B")
      out += base64_decode(value.substr(q2 + 1, end - q2 - 1));
    pos = end + 2;
  }
  return pos == 0 ? value : out;
}

FakeSmtp::FakeSmtp() : FakeSmtp(Options{}) {}

FakeSmtp::FakeSmtp(Options options) : options_(std::move(options)), host_(next_loopback_host()) {
  certs_ = make_test_certificates(dir_.path(), host_);
  listen_fd_ = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
  if (listen_fd_ < 0) throw std::runtime_error("smtp fake: socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system choose; getsockname below reads the choice back for port_.
  addr.sin_port = 0;
  ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0)
    throw std::runtime_error("smtp fake: bind " + host_);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The socket is closed only after the join, as serve still polls it. An idle serve sees stop_
// within about 50 ms, but a silent client can hold up the join until the read time-out.
FakeSmtp::~FakeSmtp() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::vector<SmtpMail> FakeSmtp::mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

std::vector<std::string> FakeSmtp::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void FakeSmtp::serve() {
  while (!stop_) {
    pollfd p{static_cast<decltype(pollfd::fd)>(listen_fd_), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = static_cast<int>(::accept(listen_fd_, nullptr, nullptr));
    if (fd < 0) continue;
    session(fd);
    ::close(fd);
  }
}

void FakeSmtp::session(int fd) {
  Line io(fd);
  auto log = [this](std::string command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  };
  SmtpMail mail;
  bool authenticated = false;
  std::string auth_user, auth_password;
  if (!io.send("220 fake.smtp ESMTP ready\r\n")) return;
  std::string line;
  while (!stop_ && io.read(line)) {
    const auto space = line.find(' ');
    const std::string verb = upper(line.substr(0, space));
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Of an AUTH line only the mechanism is logged, without any credentials that follow it.
    // Answers to 334 prompts and the mail text are read further down and do not reach the log.
    log(verb == "AUTH" ? "AUTH " + upper(arg.substr(0, arg.find(' '))) : line);
    std::string reply;
    if (verb == "EHLO" || verb == "HELO") {
      reply = "250-fake.smtp\r\n";
      // STARTTLS is offered only in clear text and AUTH only under TLS, so a client must send EHLO
      // again after the upgrade to be told of AUTH. A hyphen after 250 means that more lines
      // follow.
      if (!io.tls() && options_.offer_starttls) reply += "250-STARTTLS\r\n";
      if (io.tls()) reply += "250-AUTH PLAIN LOGIN\r\n";
      reply += "250 8BITMIME\r\n";
    } else if (verb == "STARTTLS") {
      if (io.tls() || !options_.offer_starttls) {
        reply = "502 not offered\r\n";
      } else {
        // The 220 must leave in clear text before the handshake; afterwards the client speaks
        // next, so no reply is sent.
        if (!io.send("220 go ahead\r\n") || !io.start_tls(certs_)) return;
        continue;
      }
    } else if (verb == "AUTH") {
      if (!io.tls()) {
        reply = "538 encryption required\r\n";
      } else {
        const std::string mech = upper(arg.substr(0, arg.find(' ')));
        std::string rest = arg.find(' ') == std::string::npos ? std::string() : arg.substr(arg.find(' ') + 1);
        if (mech == "PLAIN") {
          if (rest.empty()) {
            if (!io.send("334 \r\n") || !io.read(rest)) return;
          }
          const std::string decoded = base64_decode(rest);
          // The user stands between the first two NUL bytes and the password after them: for NUL
          // joe NUL pw, a is 0 and b is 4, giving joe and pw.
          const auto a = decoded.find('\0'), b = decoded.find('\0', a + 1);
          if (a != std::string::npos && b != std::string::npos) {
            auth_user = decoded.substr(a + 1, b - a - 1);
            auth_password = decoded.substr(b + 1);
          }
        } else if (mech == "LOGIN") {
          std::string u, p;
          if (!io.send("334 VXNlcm5hbWU6\r\n") || !io.read(u) || !io.send("334 UGFzc3dvcmQ6\r\n") ||
              !io.read(p))
            return;
          auth_user = base64_decode(u);
          auth_password = base64_decode(p);
        }
        // With no user configured, each login is refused, while MAIL then asks for TLS only.
        authenticated =
            !options_.user.empty() && auth_user == options_.user && auth_password == options_.password;
        reply = authenticated ? "235 accepted\r\n" : "535 authentication failed\r\n";
      }
    } else if (verb == "MAIL") {
      if (!io.tls())
        reply = "530 Must issue a STARTTLS command first\r\n";
      else if (!options_.user.empty() && !authenticated)
        reply = "530 authentication required\r\n";
      else {
        mail = SmtpMail{};
        mail.mail_from = between_brackets(arg);
        reply = "250 ok\r\n";
      }
    } else if (verb == "RCPT") {
      mail.rcpt.push_back(between_brackets(arg));
      reply = "250 ok\r\n";
    } else if (verb == "DATA") {
      if (!io.send("354 end with <CRLF>.<CRLF>\r\n")) return;
      std::string data, l;
      while (true) {
        if (!io.read(l)) return;
        // Tested before a leading dot is removed: a lone dot ends the mail, while a line of two
        // dots stands for one dot in the text.
        if (l == ".") break;
        if (!l.empty() && l[0] == '.') l.erase(0, 1);
        data += l + "\r\n";
      }
      mail.data = std::move(data);
      mail.tls = io.tls();
      mail.authenticated = authenticated;
      mail.auth_user = auth_user;
      mail.auth_password = auth_password;
      {
        std::lock_guard lock(mutex_);
        // Stored before the 250 goes out, so a client that has its answer finds the mail in
        // mails().
        mails_.push_back(mail);
      }
      reply = "250 queued\r\n";
    } else if (verb == "QUIT") {
      io.send("221 bye\r\n");
      return;
    } else if (verb == "RSET" || verb == "NOOP") {
      reply = "250 ok\r\n";
    } else {
      reply = "502 unknown command\r\n";
    }
    if (!io.send(reply)) return;
  }
}

}  // namespace telvane::kit
