#pragma once
// The operating system's credential store, behind a small interface so tests can use memory.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace telvane::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Whether a working store answers; an unavailable store refuses or forgets everything.
  virtual bool available() = 0;
  // The stored secret, nullopt when there is none or the store failed.
  virtual std::optional<std::string> get(const std::string& service, const std::string& user) = 0;
  // Stores a secret; false when the store refused or failed.
  virtual bool set(const std::string& service, const std::string& user, const std::string& secret) = 0;
  virtual bool remove(const std::string& service, const std::string& user) = 0;
};

#ifndef _WIN32
// The Secret Service (GNOME keyring, KWallet) through libsecret.
class SecretServiceStore final : public CredentialStore {
 public:
  bool available() override;
  std::optional<std::string> get(const std::string& service, const std::string& user) override;
  bool set(const std::string& service, const std::string& user, const std::string& secret) override;
  bool remove(const std::string& service, const std::string& user) override;

 private:
  std::once_flag probed_;
  bool available_ = false;
};

#else
// The Windows Credential Manager: one generic credential per secret, target "{service}/{user}"
// (for example "Telvane/NAVER_CLIENT_SECRET"), the secret as UTF-16 text, kept for this user
// on this PC only.
class WindowsCredentialStore final : public CredentialStore {
 public:
  bool available() override;
  std::optional<std::string> get(const std::string& service, const std::string& user) override;
  bool set(const std::string& service, const std::string& user, const std::string& secret) override;
  bool remove(const std::string& service, const std::string& user) override;

 private:
  std::once_flag probed_;
  bool available_ = false;
};
#endif

// A store kept in memory, for tests.
class MemoryStore final : public CredentialStore {
 public:
  explicit MemoryStore(bool available = true) : available_(available) {}
  bool available() override { return available_; }
  std::optional<std::string> get(const std::string& service, const std::string& user) override;
  bool set(const std::string& service, const std::string& user, const std::string& secret) override;
  bool remove(const std::string& service, const std::string& user) override;
  void set_available(bool available) { available_ = available; }
  // Makes every later set() fail while staying available (a store that breaks when saving).
  void set_refuse_writes(bool refuse) { refuse_writes_ = refuse; }

 private:
  std::mutex mutex_;
  bool available_;
  bool refuse_writes_ = false;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

// The process-wide store: the Secret Service (Windows: the Credential Manager) unless a test
// installs another.
CredentialStore& credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);  // nullptr restores the default

}  // namespace telvane::platform
