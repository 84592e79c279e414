// The manifest text of an update folder: what a line may name, and the
// keys its signature is checked with.
#include "platform/os/update_manifest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kHash(64, 'a');

std::string manifestOf(const std::string& lines) { return "qx50-update-manifest 1\n" + lines; }

TEST(UpdateManifest, RefusesPathsThatDoNotNameOneFileOfTheFolder) {
  const std::string paths[] = {
      "../x", "a/../../x", "/etc/passwd", "a//b",
      "a\\b", "./a",       "a/",          std::string("a\0b", 3),  // a NUL would cut the name short
      "a\rb", "a\x1F",     "a\x7F",       "\tb",
  };
  for (const std::string& path : paths) {
    EXPECT_THROW(qxos::parseUpdateManifest(manifestOf(kHash + " 1 " + path + "\n")),
                 qxos::UpdateManifestError)
        << path;
  }
  const auto entries = qxos::parseUpdateManifest(manifestOf(kHash + " 12 qx50bin/a b.so\n"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "qx50bin/a b.so");
  EXPECT_EQ(entries[0].size, 12u);
}

// One place for each path: the paths must be strictly ascending, as the
// header says and formatUpdateManifest writes them.
TEST(UpdateManifest, RefusesPathsListedTwiceOrOutOfOrder) {
  const std::string other(64, 'b');
  const struct {
    const char* Paths[2];
    const char* Refusal;  // none: taken
  } cases[] = {
      {{"a.txt", "b.txt"}, nullptr},
      {{"a.txt", "a.txt"}, "更新清单格式错误:路径重复:a.txt"},
      {{"b.txt", "a.txt"}, "更新清单格式错误:路径未按升序排列:a.txt"},
      {{"qx50bin/z", "qx50bin/a"}, "更新清单格式错误:路径未按升序排列:qx50bin/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Paths[0]) + " " + c.Paths[1]);
    const std::string text = manifestOf(kHash + " 1 " + c.Paths[0] + "\n" + other + " 2 " + c.Paths[1] + "\n");
    try {
      EXPECT_EQ(qxos::parseUpdateManifest(text).size(), 2u);
      EXPECT_EQ(c.Refusal, nullptr) << "taken";
    } catch (const qxos::UpdateManifestError& refused) {
      ASSERT_NE(c.Refusal, nullptr) << refused.what();
      EXPECT_STREQ(refused.what(), c.Refusal);
    }
  }
  // What the writer makes is taken back, whatever order it was given.
  const std::vector<qxos::UpdateManifestEntry> unsorted{
      {"version.txt", 1, kHash}, {"Data/a", 2, other}, {"qx50bin/b", 3, kHash}};
  const auto entries = qxos::parseUpdateManifest(qxos::formatUpdateManifest(unsorted));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "Data/a");
  EXPECT_EQ(entries[2].path, "version.txt");
}

// Base64 of raw key bytes, as the update key is configured.
std::string base64Of(const std::vector<unsigned char>& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                       static_cast<int>(bytes.size()))));
  return text;
}

std::vector<unsigned char> bytesOfHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}

// OpenSSL's own verdict on an Ed25519 signature, without the manifest check.
bool openSslVerifies(const std::string& manifest, const std::string& signature, const std::vector<unsigned char>& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return publicKey && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()) == 1;
}

TEST(UpdateManifestSignature, AGenuineSignatureVerifiesWithItsKeyOnly) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> signer(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free);
  ASSERT_TRUE(signer);
  std::vector<unsigned char> key(32);
  std::size_t keySize = key.size();
  ASSERT_EQ(1, EVP_PKEY_get_raw_public_key(signer.get(), key.data(), &keySize));
  const std::string manifest = manifestOf(kHash + " 1 a.txt\n");
  std::string signature(64, '\0');
  std::size_t signatureSize = signature.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(1, EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, signer.get()));
  ASSERT_EQ(1, EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &signatureSize,
                              reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()));

  EXPECT_TRUE(qxos::verifyManifestSignature(manifest, signature, base64Of(key)));
  EXPECT_FALSE(qxos::verifyManifestSignature(manifest + "\n", signature, base64Of(key)));
  EXPECT_FALSE(qxos::verifyManifestSignature(manifest, signature, ""));
  key[0] ^= 1;
  EXPECT_FALSE(qxos::verifyManifestSignature(manifest, signature, base64Of(key)));
}

// A key whose point has a small order verifies signatures nobody made: the
// signature of the neutral point and 0 (R = (0, 1), S = 0) holds for every
// manifest with the neutral key and for about one manifest in eight with the
// others. The check refuses them on its own, whoever calls it.
TEST(UpdateManifestSignature, KeysOfSmallOrderVerifyNothing) {
  const std::string forged = std::string(1, '\x01') + std::string(63, '\0');
  const struct {
    const char* What;
    const char* Key;  // the 32 bytes, hexadecimal
  } keys[] = {
      {"all zero (order 4)", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"neutral (order 1)", "0100000000000000000000000000000000000000000000000000000000000000"},
      {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
      {"order 8, the other x", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"},
      {"order 8, the other y", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
      {"neutral, y written as p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.What);
    const std::vector<unsigned char> key = bytesOfHex(k.Key);
    // A manifest the forged signature holds for, as far as the library can tell.
    std::string manifest;
    for (int size = 0; size < 256 && manifest.empty(); ++size) {
      const std::string candidate = manifestOf(kHash + " " + std::to_string(size) + " a.txt\n");
      if (openSslVerifies(candidate, forged, key)) manifest = candidate;
    }
    ASSERT_FALSE(manifest.empty()) << "the library takes the forged signature for no manifest";
    EXPECT_FALSE(qxos::verifyManifestSignature(manifest, forged, base64Of(key)));
  }
}

}  // namespace
