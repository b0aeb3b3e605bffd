/*
 * Keeps secrets by service and user name, in the Secret Service through libsecret or in a map for
 * MemoryStore, and hands out one process-wide store. Each libsecret operation first looks for a
 * session bus, and a library error comes back as the same plain nullopt or false as an absent
 * entry. The store pointer is created on first use and shared under one mutex, which covers only
 * the pointer, not the work done through the returned reference.
 */
#include "platform/credential_store.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <libsecret/secret.h>
#endif

namespace telvane::platform {
#ifndef _WIN32
namespace {

const SecretSchema* schema() {
  // Built once, on the first call. The entry with a null name ends the attribute list, and both
  // names must match the ones passed to lookup, store and clear below.
  static const SecretSchema s = {"org.telvane.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, {}}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Without a session bus libsecret would try to start one; there is no store to find then.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty address is enough by itself. Otherwise the socket is looked for, for example
  // /run/user/1000/bus; with the error code passed, a failed look counts as absent instead of
  // throwing.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

constexpr const char* kProbeService = "Telvane";
constexpr const char* kProbeUser = "__telvane_probe__";

}  // namespace

bool SecretServiceStore::available() {
  // Every return from the lambda, early ones too, uses up the flag, so a failed probe is not
  // repeated on this object and a bus that appears later does not change the answer.
  std::call_once(probed_, [this] {
    if (!session_bus_reachable()) return;
    // A store that forgets what it was given is no store: write, read back, remove.
    const std::string probe = "probe";
    if (!set(kProbeService, kProbeUser, probe)) return;
    auto back = get(kProbeService, kProbeUser);
    // Runs before the comparison, so removal is attempted even when the wrong text came back.
    remove(kProbeService, kProbeUser);
    available_ = back && *back == probe;
  });
  return available_;
}

std::optional<std::string> SecretServiceStore::get(const std::string& service, const std::string& user) {
  if (!session_bus_reachable()) return std::nullopt;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(),
                                             "username", user.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    if (value) secret_password_free(value);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  // Copied first, because the library's buffer is wiped and released by the next call.
  std::string result(value);
  secret_password_free(value);
  return result;
}

bool SecretServiceStore::set(const std::string& service, const std::string& user, const std::string& secret) {
  if (!session_bus_reachable()) return false;
  GError* error = nullptr;
  const std::string label = service + " " + user;
  gboolean ok =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "username", user.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok;
}

bool SecretServiceStore::remove(const std::string& service, const std::string& user) {
  if (!session_bus_reachable()) return false;
  GError* error = nullptr;
  // Clearing reports false without an error when nothing matched, so removing an absent entry
  // returns false.
  gboolean ok = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "username",
                                           user.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok;
}

#endif

std::optional<std::string> MemoryStore::get(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  if (!available_) return std::nullopt;
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemoryStore::set(const std::string& service, const std::string& user, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!available_ || refuse_writes_) return false;
  entries_[{service, user}] = secret;
  return true;
}

bool MemoryStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  if (!available_) return false;
  return entries_.erase({service, user}) > 0;
}

namespace {
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a key test still running in the background when the program ends stores
// through it after the destructors of ordinary globals have run.
std::shared_ptr<CredentialStore>& current_store() {
#ifdef _WIN32
  static auto* s = new std::shared_ptr<CredentialStore>(std::make_shared<WindowsCredentialStore>());
#else
  static auto* s = new std::shared_ptr<CredentialStore>(std::make_shared<SecretServiceStore>());
#endif
  return *s;
}
}  // namespace

// The caller borrows the object: it must not keep this reference past a set_credential_store()
// call, which can drop the last owner.
CredentialStore& credential_store() {
  std::lock_guard lock(store_mutex());
  return *current_store();
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(store_mutex());
#ifdef _WIN32
  current_store() = store ? std::move(store) : std::make_shared<WindowsCredentialStore>();
#else
  // A fresh default object carries its own unused probe flag, so available() tests the real store
  // again.
  current_store() = store ? std::move(store) : std::make_shared<SecretServiceStore>();
#endif
}

}  // namespace telvane::platform
