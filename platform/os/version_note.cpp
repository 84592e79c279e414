/*
 * Reads the four-part version from an ELF file's note straight from the file, without loading it.
 * readVersionNote checks for a 64-bit little-endian ELF header, noteRegions lists the places notes
 * may sit (the section table first, program headers only when that yields none), and findInRegion
 * walks the notes of each place until one has the version note's type, name and description size.
 * Every read goes through ElfFile, which bounds offsets by the file size taken once at open, so
 * damaged tables or sizes give nothing rather than reading past the end.
 */
#include "platform/os/version_note.h"

#include "platform/os/version_note_format.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace qxos {

namespace {

// No real note section comes near this; a larger one is not read.
constexpr std::uint64_t kMaxNoteRegion = 1 << 20;

// One place holding notes: where its bytes start, how many there are, and the alignment that
// decides the padding between notes.
struct Region {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t alignment;
};

class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    // size_ is set only for a regular file whose fstat succeeds; otherwise it stays 0, so every
    // later read of a non-zero length fails and a missing file or a directory yields no version.
    if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) size_ = std::uint64_t(status.st_size);
  }
  ~ElfFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  // Reads `length` bytes at `offset` when they lie wholly inside the file.
  bool read(std::uint64_t offset, void* into, std::uint64_t length) const {
    // Written as length > size_ - offset so that offset + length cannot overflow; a short pread
    // also counts as failure.
    if (offset > size_ || length > size_ - offset) return false;
    return ::pread(fd_, into, length, off_t(offset)) == ssize_t(length);
  }

  // Whether `count` entries of `entrySize` bytes at `offset` lie inside the file.
  bool holdsTable(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize) const {
    // Dividing the remaining bytes avoids overflowing count * entrySize; a 1000-byte file with
    // offset 936 holds one 64-byte entry, not two.
    return offset <= size_ && count <= (size_ - offset) / entrySize;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  // Rounds up to a multiple of alignment: a 5-byte note name at alignment 4 takes 8.
  return (value + alignment - 1) / alignment * alignment;
}

std::uint32_t readU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool isOurHeader(const Elf64_Ehdr& header) {
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == ELFDATA2LSB;
}

// Note sections from the section table, else note segments from the
// program header table.
std::vector<Region> noteRegions(const ElfFile& file, const Elf64_Ehdr& header) {
  std::vector<Region> regions;
  std::uint64_t sections = header.e_shnum;
  // The section table is read only when its entries have the size this code reads them with.
  if (header.e_shoff != 0 && header.e_shentsize == sizeof(Elf64_Shdr)) {
    Elf64_Shdr section{};
    // With e_shnum 0 the real count is in the sh_size of section 0, as ELF extended numbering has
    // it; if that entry cannot be read the count stays 0.
    if (sections == 0 && file.read(header.e_shoff, &section, sizeof section))
      sections = section.sh_size;  // extended numbering
    // The whole table must lie inside the file before any entry is read; a table running past the
    // end gives no regions.
    if (file.holdsTable(header.e_shoff, sections, sizeof(Elf64_Shdr))) {
      for (std::uint64_t i = 0; i < sections; ++i) {
        if (file.read(header.e_shoff + i * sizeof section, &section, sizeof section) && section.sh_type == SHT_NOTE)
          regions.push_back({section.sh_offset, section.sh_size, section.sh_addralign});
      }
    }
  }
  // Program headers are used only when the section table gave no note section, under the same size
  // and bounds checks.
  if (regions.empty() && header.e_phoff != 0 && header.e_phentsize == sizeof(Elf64_Phdr) &&
      file.holdsTable(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr))) {
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment{};
      if (file.read(header.e_phoff + i * sizeof segment, &segment, sizeof segment) && segment.p_type == PT_NOTE)
        regions.push_back({segment.p_offset, segment.p_filesz, segment.p_align});
    }
  }
  return regions;
}

std::optional<FileVersion> findInRegion(const ElfFile& file, const Region& region) {
  // A region above kMaxNoteRegion is skipped whole, so a damaged size cannot make the vector
  // allocate a huge buffer.
  if (region.size > kMaxNoteRegion) return std::nullopt;
  std::vector<unsigned char> bytes(region.size);
  if (!file.read(region.offset, bytes.data(), bytes.size())) return std::nullopt;
  // Notes are padded to 4 bytes, or to 8 in sections aligned to 8.
  const std::uint64_t alignment = region.alignment == 8 ? 8 : 4;
  std::uint64_t at = 0;
  // Each note starts with a 12-byte header of name size, description size and type; fewer
  // remaining bytes end the walk.
  while (bytes.size() - at >= 12) {
    const std::uint64_t nameSize = readU32(&bytes[at]);
    const std::uint64_t descSize = readU32(&bytes[at + 4]);
    const std::uint32_t type = readU32(&bytes[at + 8]);
    const std::uint64_t name = at + 12;
    // For the version note at 0: name at 12, its 5 bytes padded to 8, so the description starts at
    // 20, and its 8 bytes end at 28, where the next note begins.
    const std::uint64_t desc = name + alignUp(nameSize, alignment);
    // A name or description running past the region gives up the whole region, not only that note.
    if (desc > bytes.size() || descSize > bytes.size() - desc) return std::nullopt;
    if (type == QX_VERSION_NOTE_TYPE && nameSize == QX_VERSION_NOTE_NAME_SIZE &&
        std::memcmp(&bytes[name], QX_VERSION_NOTE_NAME, QX_VERSION_NOTE_NAME_SIZE) == 0 &&
        descSize == QX_VERSION_NOTE_DESC_SIZE) {
      FileVersion version;
      // Each number is two little-endian bytes of the description, in the order major, minor,
      // patch, tweak.
      for (std::size_t i = 0; i < version.numbers.size(); ++i)
        version.numbers[i] = std::uint16_t(bytes[desc + 2 * i] | bytes[desc + 2 * i + 1] << 8);
      return version;
    }
    at = desc + alignUp(descSize, alignment);
    // Padding that runs past the end also ends the region with nothing.
    if (at > bytes.size()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string FileVersion::text() const {
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
         std::to_string(numbers[3]);
}

std::optional<FileVersion> readVersionNote(const std::string& path) {
  const ElfFile file(path);
  Elf64_Ehdr header{};
  if (!file.read(0, &header, sizeof header) || !isOurHeader(header)) return std::nullopt;
  // Regions are tried in table order and the first version note found wins; a damaged region does
  // not stop the search.
  for (const Region& region : noteRegions(file, header)) {
    if (auto version = findInRegion(file, region)) return version;
  }
  return std::nullopt;
}

}  // namespace qxos
