/*
 * Keeps each secret as one generic credential, joining service and user into the target name and
 * converting between UTF-8 and UTF-16 at the API calls. The one-time probe in available() goes
 * through the same set, get and remove as real secrets, and its verdict stays for the life of the
 * object.
 */
#include "platform/credential_store.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include "util/wide.h"

namespace telvane::platform {
namespace {

std::wstring target_name(const std::string& service, const std::string& user) {
  return util::widen(service + "/" + user);
}

constexpr const char* kProbeService = "Telvane";
constexpr const char* kProbeUser = "__telvane_probe__";

}  // namespace

bool WindowsCredentialStore::available() {
  std::call_once(probed_, [this] {
    // A store that forgets what it was given is no store: write, read back, remove.
    const std::string probe = "probe";
    if (!set(kProbeService, kProbeUser, probe)) return;
    auto back = get(kProbeService, kProbeUser);
    remove(kProbeService, kProbeUser);
    available_ = back && *back == probe;
  });
  return available_;
}

std::optional<std::string> WindowsCredentialStore::get(const std::string& service, const std::string& user) {
  PCREDENTIALW cred = nullptr;
  if (!::CredReadW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
  std::wstring text;
  // The size is in bytes and no terminator is relied on: 12 bytes give 6 characters. An empty blob
  // leaves the text empty, so the result is an empty string and not nullopt.
  if (cred->CredentialBlob && cred->CredentialBlobSize >= sizeof(wchar_t))
    text.assign(reinterpret_cast<const wchar_t*>(cred->CredentialBlob),
                cred->CredentialBlobSize / sizeof(wchar_t));
  ::CredFree(cred);
  return util::narrow(text);
}

bool WindowsCredentialStore::set(const std::string& service, const std::string& user,
                                 const std::string& secret) {
  std::wstring target = target_name(service, user);
  std::wstring user_name = util::widen(user);
  std::wstring blob = util::widen(secret);
  // The limit is in bytes, so a secret of 10 UTF-16 units counts as 20.
  if (blob.size() * sizeof(wchar_t) > CRED_MAX_CREDENTIAL_BLOB_SIZE) return false;
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  // The structure only points into the local strings, which must stay alive and unresized until
  // the write returns.
  cred.TargetName = target.data();
  cred.UserName = user_name.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool ok = ::CredWriteW(&cred, 0) != FALSE;
  ::SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
  return ok;
}

bool WindowsCredentialStore::remove(const std::string& service, const std::string& user) {
  return ::CredDeleteW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
}

}  // namespace telvane::platform
#endif
