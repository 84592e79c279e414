// MD5 digests (RFC 1321) of buffers and files, as the quote module keeps them
// for chunks and packed blobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace VKN::Util {

inline constexpr std::size_t kMd5Size = 16;

// One running MD5 computation over bytes given piece by piece.
class Md5Digest {
 public:
  Md5Digest();
  void update(const void* data, std::size_t length);
  // The digest of everything given into out[0..15].
  void finish(std::uint8_t* out);

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

// The digest of `length` bytes at `data` into out[0..15].
void md5Buffer(std::uint8_t* out, const void* data, std::size_t length);

// The digest of the file's bytes into out[0..15]. A file without read
// permission is given it first; a file that cannot be opened (or is missing)
// yields the digest of no bytes, which never matches a real chunk's checksum.
void md5File(const std::string& path, std::uint8_t* out);

}  // namespace VKN::Util
