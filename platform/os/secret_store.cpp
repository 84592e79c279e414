/*
 * Implements SecretStore with OpenSSL AES-256-GCM. protect reads the 32-byte key file, or creates
 * it when it is absent. It then seals the clear bytes under a fresh random 12-byte nonce, with the
 * "enc1:" prefix as additional authenticated data, and returns the prefix followed by base64 of
 * nonce, cipher text and 16-byte tag. unprotect checks the prefix, decodes the base64 and splits
 * off the nonce and tag. The GCM tag check then rejects any altered text or a different key. Key
 * bytes are held only in Key objects, which wipe themselves when destroyed.
 */
#include "platform/os/secret_store.h"

#include "platform/os/error.h"
#include "platform/os/paths.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qxos {

namespace {

constexpr std::string_view kPrefix = "enc1:";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// The key, wiped from memory when it goes.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // OPENSSL_cleanse is used so that the compiler cannot optimise the wipe away.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context) throw SecretError("cannot make a cipher context");
  return context;
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string homeFolder() {
  // HOME wins when it is set and non-empty; otherwise the home folder comes from the password
  // database entry of the real user id.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  throw SecretError("cannot find the home folder of the user");
}

bool readKeyFile(const std::string& path, Key& key) {
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link, and that failure
  // is thrown as an open error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error here: false lets protect create the key and lets unprotect
    // report it as missing.
    if (errno == ENOENT) return false;
    throw SecretError(errnoText("cannot open the key file \"" + path + "\"", errno));
  }
  struct stat status {};
  // The file counts as whole only if it is a regular file of exactly 32 bytes and a single read
  // returns all 32; a short read counts as damaged.
  const bool whole = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == kKeySize &&
                     ::read(fd, key.bytes.data(), kKeySize) == ssize_t(kKeySize);
  ::close(fd);
  if (!whole) throw SecretError("the key file \"" + path + "\" is damaged");
  return true;
}

void makeFolders(const std::string& folder) {
  // The recursion stops at "" or "/". Example: "/h/.c/q" makes "/h", then "/h/.c", then "/h/.c/q",
  // and folders that already exist pass through EEXIST.
  if (folder.empty() || folder == "/") return;
  makeFolders(std::string(folderPart(folder)));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw SecretError(errnoText("cannot make the folder \"" + folder + "\"", errno));
}

// Writes a fresh key under a temporary name and links it into place, so that
// of two processes making the key at once both end up with the same one.
void createKeyFile(const std::string& path, Key& key) {
  makeFolders(std::string(folderPart(path)));
  if (RAND_bytes(key.bytes.data(), int(kKeySize)) != 1) throw SecretError("cannot make a random key");
  std::string temporary = path + ".XXXXXX";
  // mkostemp replaces the six X characters with a unique suffix and creates that file exclusively.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw SecretError(errnoText("cannot create the key file \"" + path + "\"", errno));
  const bool written =
      ::fchmod(fd, 0600) == 0 && ::write(fd, key.bytes.data(), kKeySize) == ssize_t(kKeySize) && ::fsync(fd) == 0;
  // errno is saved before close and unlink can overwrite it.
  const int writeError = errno;
  ::close(fd);
  // Unlike rename, link fails with EEXIST when the path already exists, so a key written first by
  // another process is never replaced. The temporary name is unlinked whatever the outcome.
  const int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
  const int linkError = errno;
  ::unlink(temporary.c_str());
  if (!written) throw SecretError(errnoText("cannot write the key file \"" + path + "\"", writeError));
  if (linked != 0) {
    // readKeyFile overwrites the random bytes in `key` with the key the other process stored.
    if (linkError == EEXIST && readKeyFile(path, key)) return;  // another process made it first: use that one
    throw SecretError(errnoText("cannot create the key file \"" + path + "\"", linkError));
  }
}

std::string toBase64(const std::vector<unsigned char>& bytes) {
  // Four characters for every three bytes, rounded up: 29 bytes give 40 characters. The returned
  // length, which excludes the terminator, sets the final size.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), int(bytes.size()));
  text.resize(std::size_t(length));
  return text;
}

std::vector<unsigned char> fromBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) throw SecretError("the protected text is damaged (bad length)");
  // Each four characters decode to three bytes, and EVP_DecodeBlock reports all three even for
  // padding. Example: a 40-character text ending in one "=" decodes to 30 bytes, and one is
  // dropped below, leaving 29.
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  if (EVP_DecodeBlock(bytes.data(), bytesOf(text), int(text.size())) != int(bytes.size()))
    throw SecretError("the protected text is damaged (not base64)");
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t pad = 0; pad < 2 && text[text.size() - 1 - pad] == '='; ++pad) bytes.pop_back();
  return bytes;
}

}  // namespace

std::string SecretStore::defaultKeyFile() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is used only when it is an absolute path.
  const std::string base = configHome && configHome[0] == '/' ? configHome : joinPath(homeFolder(), ".config");
  return joinPath(joinPath(base, "qx50"), "secret.key");
}

SecretStore::SecretStore(std::string keyFile) : keyFile_(std::move(keyFile)) {}

// substr clamps its length, so a text shorter than the prefix just compares unequal.
bool SecretStore::isProtected(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

std::string SecretStore::protect(std::string_view clear) const {
  Key key;
  if (!readKeyFile(keyFile_, key)) createKeyFile(keyFile_, key);

  // The layout is nonce, then cipher text, then tag; GCM cipher text has the same length as the
  // clear text.
  std::vector<unsigned char> sealed(kNonceSize + clear.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  unsigned char* cipherText = nonce + kNonceSize;
  if (RAND_bytes(nonce, int(kNonceSize)) != 1) throw SecretError("cannot make a random nonce");

  const CipherContext context = newContext();
  int length = 0;
  const bool ok =
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(kPrefix), int(kPrefix.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), cipherText, &length, bytesOf(clear), int(clear.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), cipherText + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipherText + clear.size()) == 1;
  if (!ok) throw SecretError("cannot encrypt the secret");
  return std::string(kPrefix) + toBase64(sealed);
}

std::string SecretStore::unprotect(std::string_view text) const {
  if (!isProtected(text)) throw SecretError("the text is not a protected secret");
  const std::vector<unsigned char> sealed = fromBase64(text.substr(kPrefix.size()));
  // 28 bytes is the minimum: an empty secret seals to just the nonce and the tag.
  if (sealed.size() < kNonceSize + kTagSize) throw SecretError("the protected text is damaged (too short)");
  Key key;
  // Unlike in protect, a missing key file is an error here, because a new key could not open an
  // old text.
  if (!readKeyFile(keyFile_, key)) throw SecretError("the key file \"" + keyFile_ + "\" is missing");

  const unsigned char* nonce = sealed.data();
  const unsigned char* cipherText = nonce + kNonceSize;
  const std::size_t clearSize = sealed.size() - kNonceSize - kTagSize;
  std::array<unsigned char, kTagSize> tag{};
  // The tag is copied into a writable array because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
  std::copy_n(cipherText + clearSize, kTagSize, tag.begin());

  std::string clear(clearSize, '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(clear.data());
  const CipherContext context = newContext();
  int length = 0;
  const bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
                  EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(kPrefix), int(kPrefix.size())) == 1 &&
                  EVP_DecryptUpdate(context.get(), out, &length, cipherText, int(clearSize)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
  // DecryptFinal fails when the tag does not match; the unauthenticated clear bytes already
  // written are wiped before the throw.
  if (!ok) {
    OPENSSL_cleanse(clear.data(), clear.size());
    throw SecretError("the protected text was changed or made with another key");
  }
  return clear;
}

}  // namespace qxos
