#pragma once
// Reading the version note that the build writes into every deliverable
// (cmake/QxVersionNote.cmake), from the file, without loading it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qxos {

struct FileVersion {
  std::array<std::uint16_t, 4> numbers{};  // major, minor, patch, tweak

  // "major.minor.patch.tweak"
  std::string text() const;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version note of the ELF file at `path`; nothing when the file cannot
// be read, is no 64-bit little-endian ELF file, carries no version note, or
// is damaged where the note should be.
std::optional<FileVersion> readVersionNote(const std::string& path);

}  // namespace qxos
