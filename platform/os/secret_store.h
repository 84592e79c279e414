#pragma once
// Protected storage of secrets (saved passwords, service keys).
//
// A secret is encrypted with AES-256-GCM under a random key of the user,
// kept in a file of mode 0600. The protected form is text, "enc1:" followed
// by base64 of nonce, cipher text and tag, so it fits wherever a clear text
// used to be stored. Any change to it, or another key, is detected.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qxos {

class SecretError : public std::runtime_error {
 public:
  explicit SecretError(const std::string& message) : std::runtime_error(message) {}
};

class SecretStore {
 public:
  // $XDG_CONFIG_HOME/qx50/secret.key, with ~/.config in place of
  // $XDG_CONFIG_HOME when that is unset, empty or relative.
  static std::string defaultKeyFile();

  explicit SecretStore(std::string keyFile = defaultKeyFile());

  // Whether `text` is in the protected form (it may still be damaged).
  static bool isProtected(std::string_view text);

  // The protected form of `clear`. Makes the key file (and its folder,
  // mode 0700) on first use. Throws SecretError.
  std::string protect(std::string_view clear) const;

  // The clear bytes of a protected text. Throws SecretError when the text
  // is not in the protected form, was changed, or was made with another
  // key, and when the key file is missing or damaged.
  std::string unprotect(std::string_view text) const;

  const std::string& keyFile() const { return keyFile_; }

 private:
  std::string keyFile_;
};

}  // namespace qxos
