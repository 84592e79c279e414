// What the signed update manifest vouches for. The manifest and its
// signature are read from the download folder, or from the installed folder
// when this update did not bring new ones; nothing is installed unless the
// signature verifies with the update key and the file's bytes have the size
// and SHA-256 the manifest lists.
#pragma once

#include "platform/os/update_manifest.h"

#include <map>
#include <string>

class TSignedFiles {
 public:
  // False with the reason when no manifest verifies; always without a key.
  bool Load(const std::string& SourceFolder, const std::string& TargetFolder, const std::string& PublicKey,
            std::string& Why);
  bool Loaded() const { return IsLoaded; }
  // Whether the manifest vouches for these bytes under this relative name.
  // The manifest and its signature vouch for themselves.
  bool Vouches(const std::string& Name, const std::string& Content) const;

 private:
  bool IsLoaded = false;
  std::string Manifest;
  std::string Signature;
  std::map<std::string, qxos::UpdateManifestEntry> Listed;
};

// SHA-256 of bytes as lower-case hexadecimal.
std::string Sha256Hex(const std::string& Bytes);
// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& File, std::string& Bytes);
