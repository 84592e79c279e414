/*
 * Tests SecretStore: where its key file lives by default, the round trip of protect and unprotect
 * under a 32-byte key, the text form of a prefix then base64, refusal of changed or foreign texts
 * and of a damaged key file, and stores created at once on a missing key. Every test uses its own
 * TempFolder, and ScopedEnv puts back each environment variable it changes.
 */
#include "platform/os/secret_store.h"

#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using qxos::SecretError;
using qxos::SecretStore;
using qxtest::readFile;
using qxtest::TempFolder;

namespace {

// Masking with 07777 keeps only the permission bits and drops the file-type bits of st_mode.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Points $XDG_CONFIG_HOME and $HOME into a temporary folder for one test.
class ScopedEnv {
 public:
  // Saves any previous value so the destructor can put it back.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is unset again rather than left set to an empty string.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name passed in must outlive the object; every use here passes a
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(SecretStore, KeyFileLivesUnderTheUsersConfigFolder) {
  TempFolder root;
  ScopedEnv home("HOME", root / "home");
  {
    ScopedEnv config("XDG_CONFIG_HOME", root / "config");
    // An absolute XDG_CONFIG_HOME is used directly, with qx50/secret.key below it.
    EXPECT_EQ(SecretStore::defaultKeyFile(), root / "config/qx50/secret.key");
  }
  // An empty or relative XDG_CONFIG_HOME is ignored, falling back to $HOME/.config.
  for (const char* ignored : {"", "relative/config"}) {
    ScopedEnv config("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(SecretStore::defaultKeyFile(), root / "home/.config/qx50/secret.key") << ignored;
  }
}

TEST(SecretStore, RoundTripsAnyBytesUnderAPrivateKey) {
  TempFolder root;
  const SecretStore store(root / "config/qx50/secret.key");
  // The inputs include empty text, non-ASCII text, 7 bytes with an embedded NUL (given by explicit
  // length) and a long text.
  const std::string secrets[] = {
      "", "password", "青霄密码", std::string("\0\xff\x01zero", 7), std::string(10000, 's'),
  };
  for (const std::string& clear : secrets) {
    const std::string text = store.protect(clear);
    EXPECT_TRUE(SecretStore::isProtected(text));
    // find("") matches at 0, so for the empty secret the check looks for a byte that never occurs
    // in the output instead.
    EXPECT_EQ(text.find(clear.empty() ? "\x01" : clear), std::string::npos) << "clear text visible";
    // Position 5 skips the "enc1:" prefix; every character after it must be from the base64
    // alphabet.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 5),
              std::string::npos)
        << text;
    // Two protections of the same text must differ.
    EXPECT_NE(store.protect(clear), text) << "every protection uses a fresh nonce";
    EXPECT_EQ(store.unprotect(text), clear);
  }

  // Key file readable by its owner only, its folder private, and the key exactly 32 bytes.
  EXPECT_EQ(modeOf(store.keyFile()), 0600u);
  EXPECT_EQ(modeOf(root / "config/qx50"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(store.keyFile()), 32u);

  // Another store on the same key file (a later start) reads it; the key stays.
  const std::string key = readFile(store.keyFile());
  // A second store on an existing key file reuses the key rather than writing a new one.
  const SecretStore later(store.keyFile());
  EXPECT_EQ(later.unprotect(store.protect("again")), "again");
  EXPECT_EQ(readFile(store.keyFile()), key);
}

TEST(SecretStore, DetectsChangesOtherKeysAndDamagedKeyFiles) {
  TempFolder root;
  const SecretStore store(root / "a.key");
  // 8 bytes sealed with nonce and tag make 36 bytes: 48 base64 characters
  // without padding, so every character counts.
  const std::string text = store.protect("password");
  // 5 prefix characters plus 48 base64 characters.
  ASSERT_EQ(text.size(), 5u + 48u);

  // Changes one character to another base64 letter, so the text still decodes but its bytes
  // differ.
  auto flipped = [&](std::size_t at) {
    std::string changed = text;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    return changed;
  };
  // Damage covers one changed character in each part, a cut or an added group of four characters,
  // an empty or non-base64 payload, a payload too short to hold a nonce and tag, and a missing or
  // differently cased prefix.
  const std::string damaged[] = {
      flipped(5),                // nonce
      flipped(5 + 20),           // cipher text
      flipped(text.size() - 1),  // tag
      text.substr(0, text.size() - 4),
      text + "AAAA",
      "enc1:",
      "enc1:!!!!",
      "enc1:QUJD",     // valid base64, too short
      text.substr(5),  // no tag
      "ENC1:" + text.substr(5),
  };
  for (const std::string& bad : damaged) EXPECT_THROW(store.unprotect(bad), SecretError) << bad;

  const SecretStore other(root / "b.key");
  // protect makes b.key with its own fresh key, which must then refuse text sealed under a.key.
  other.protect("makes b.key");
  EXPECT_THROW(other.unprotect(text), SecretError) << "another key";
  // A store whose key file does not exist also refuses the text.
  EXPECT_THROW(SecretStore(root / "missing.key").unprotect(text), SecretError);

  qxtest::writeFile(root / "short.key", "too short");
  // A key file of the wrong size makes protect throw, and the file is left as it was.
  EXPECT_THROW(SecretStore(root / "short.key").protect("x"), SecretError);
  EXPECT_EQ(readFile(root / "short.key"), "too short") << "a damaged key file is not replaced";
}

// Six threads each open a store on a key file that does not exist yet and protect at once; every
// text must open with a store made afterwards, which holds only if all of them used the same key.
TEST(SecretStore, ProcessesMakingTheKeyAtOnceAgreeOnIt) {
  TempFolder root;
  const std::string keyFile = root / "qx50/secret.key";
  std::vector<std::string> texts(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] { texts[i] = SecretStore(keyFile).protect("secret " + std::to_string(i)); });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(SecretStore(keyFile).unprotect(texts[i]), "secret " + std::to_string(i));
}
