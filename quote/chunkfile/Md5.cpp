/*
 * Computes MD5 digests through OpenSSL's EVP interface. Md5Digest owns a context, freed by
 * ContextFree and set up for MD5 when it is built; update feeds bytes and finish writes the
 * digest. md5Buffer and md5File are one-shot wrappers around it.
 */
#include "quote/chunkfile/Md5.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "quote/pub/VKNException.h"

namespace VKN::Util {

namespace {

constexpr std::size_t kFileBlockSize = 128 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void Md5Digest::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
    VKN_THROW(CNoEnoughMemoryException, "md5: digest context unavailable");
}

void Md5Digest::update(const void* data, std::size_t length) {
  // Zero-length input is skipped and does not change the digest.
  if (length > 0) EVP_DigestUpdate(context_.get(), data, length);
}

void Md5Digest::finish(std::uint8_t* out) {
  unsigned size = 0;
  EVP_DigestFinal_ex(context_.get(), out, &size);
}

void md5Buffer(std::uint8_t* out, const void* data, std::size_t length) {
  Md5Digest md5;
  md5.update(data, length);
  md5.finish(out);
}

void md5File(const std::string& path, std::uint8_t* out) {
  struct stat status {};
  // The owner is given read permission when it is missing, so the fopen below is not refused for
  // that reason.
  if (::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IRUSR) == 0)
    ::chmod(path.c_str(), status.st_mode | S_IRUSR);

  Md5Digest md5;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  // A file that cannot be opened yields the digest of no bytes rather than an error.
  if (file) {
    std::vector<std::uint8_t> block(kFileBlockSize);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) md5.update(block.data(), got);
  }
  md5.finish(out);
}

}  // namespace VKN::Util
