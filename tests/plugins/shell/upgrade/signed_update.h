// An update folder as the service publishes it (the files, their manifest
// and its signature by the stand-in's test key), and a program folder with
// the upgrade program installed and a client to be replaced.
#pragma once

#include "platform/os/update_manifest.h"
#include "tests/fakes/hang_guard.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qxupgradetest {

inline std::string ReadFile(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& File, const std::string& Bytes) {
  std::filesystem::create_directories(File.parent_path());
  std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes;
}

inline std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ReadTestKey() {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(QX_UPDATE_TEST_KEY, "r"), std::fclose);
  return {PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free};
}

// The public half of the test key as the "updatekey" setting holds it.
inline std::string TestUpdateKey() {
  const auto key = ReadTestKey();
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(key.get(), raw, &length);
  unsigned char text[48];
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(EVP_EncodeBlock(text, raw, 32)));
}

inline std::string SignWithTestKey(const std::string& Message) {
  const auto key = ReadTestKey();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
  EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(Message.data()), Message.size());
  return signature;
}

// Writes the files, "manifest" and "manifest.sig" into Folder.
inline void PublishUpdate(const std::filesystem::path& Folder, const std::map<std::string, std::string>& Files) {
  std::vector<qxos::UpdateManifestEntry> entries;
  for (const auto& [name, bytes] : Files) {
    WriteFile(Folder / name, bytes);
    entries.push_back({name, bytes.size(), qxos::sha256OfFile((Folder / name).string())});
  }
  const std::string manifest = qxos::formatUpdateManifest(entries);
  WriteFile(Folder / qxos::updateManifestName, manifest);
  WriteFile(Folder / qxos::updateSignatureName, SignWithTestKey(manifest));
}

// A client's process: it runs until it is ended.
class TFakeClient {
 public:
  TFakeClient() : Process(::fork()) {
    if (Process == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~TFakeClient() { End(); }
  TFakeClient(const TFakeClient&) = delete;
  TFakeClient& operator=(const TFakeClient&) = delete;
  void End() {
    if (Process <= 0) return;
    ::kill(Process, SIGTERM);
    ::waitpid(Process, nullptr, 0);
    Process = 0;
  }
  pid_t Pid() const { return Process; }
  bool Running() const { return Process > 0; }

 private:
  pid_t Process;
};

// The upgrade program installed in Program, and the client: a script that
// writes its arguments to Started.
inline void InstallProgramFolder(const std::filesystem::path& Program, const std::filesystem::path& Started) {
  std::filesystem::create_directories(Program);
  std::filesystem::copy_file(QX_UPGRADE_PROGRAM, Program / "qxUpgrade");
  // Its libraries stay in the build's qx50bin/.
  ::setenv("LD_LIBRARY_PATH", (std::filesystem::path(QX_UPGRADE_PROGRAM).parent_path() / "qx50bin").c_str(), 1);
  WriteFile(Program / "client", "#!/bin/sh\necho \"$@\" > " + Started.string() + "\n");
  std::filesystem::permissions(Program / "client", std::filesystem::perms(0755));
}

// The text of a file once it is there and not empty ("" when the hang guard
// runs out first).
inline std::string WaitForFile(const std::filesystem::path& File) {
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  while (ReadFile(File).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadFile(File);
}

}  // namespace qxupgradetest
