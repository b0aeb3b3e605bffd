#pragma once
// Certificates made by a test: a CA of its own and a server certificate it signed for one
// loopback address, written as PEM files. A client trusts the CA only through its CA file.
#include <filesystem>
#include <string>

namespace telvane::kit {

struct TestCertificates {
  std::filesystem::path ca_file;    // the CA certificate
  std::filesystem::path cert_file;  // the server certificate (IP subject alternative name)
  std::filesystem::path key_file;   // the server's private key
};

// Makes a fresh CA and a server certificate for `ip` in `dir` (created when missing).
TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& ip);

}  // namespace telvane::kit
