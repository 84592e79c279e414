#include "platform/os/version_note.h"

#include "platform/os/paths.h"
#include "tests/fakes/temp_folder.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using qxos::FileVersion;

TEST(VersionNote, ReadsTheNoteOfABuiltBinary) {
  const auto version = qxos::readVersionNote(qxos::programFile());
  // The suite binary must carry the note, and its text must equal QX_EXPECTED_VERSION.
  ASSERT_TRUE(version) << "the suite is built with a version note";
  EXPECT_EQ(version->text(), QX_EXPECTED_VERSION);
}

namespace {

// A small ELF file: header, one note segment, and a section table whose
// second section is the same notes. A foreign note comes first, then ours
// (version 5.1.2.300).
struct ElfFixture {
  Elf64_Ehdr header{};
  Elf64_Phdr segment{};
  Elf64_Shdr sections[2]{};
  std::vector<std::uint8_t> notes;
  // SIZE_MAX makes substr keep the whole file; a smaller value cuts the file after that many
  // bytes.
  std::size_t keep = SIZE_MAX;  // truncation

  // The 64-byte Elf64_Ehdr and 56-byte Elf64_Phdr take 120 bytes, so the notes start after 8 bytes
  // of zero padding.
  static constexpr std::size_t kNotesAt = 128;

  ElfFixture() {
    appendNote(4, "GNU", 3, {1, 2, 3, 4});
    // Owner "QX50" with its NUL (5 bytes), type 1, and a description of four little-endian 16-bit
    // values: 5, 1, 2 and 44 + 256 = 300. The foreign note before it takes 12 + 4 + 4 = 20 bytes,
    // so this one spans bytes 20 to 47.
    appendNote(5, "QX50", 1, {5, 0, 1, 0, 2, 0, 44, 1});
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_ehsize = sizeof header;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    // The section table follows the 48 note bytes, at 128 + 48 = 176.
    header.e_shoff = kNotesAt + notes.size();
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 2;
    segment.p_type = PT_NOTE;
    segment.p_offset = kNotesAt;
    segment.p_filesz = notes.size();
    segment.p_align = 4;
    // sections[0] stays all zero as the null section; only the second describes the notes.
    sections[1].sh_type = SHT_NOTE;
    sections[1].sh_offset = kNotesAt;
    sections[1].sh_size = notes.size();
    sections[1].sh_addralign = 4;
  }

  void appendNote(std::uint32_t nameSize, const char* name, std::uint32_t type, std::vector<std::uint8_t> desc) {
    // Each note starts with three words: name size, description size and type.
    const std::uint32_t head[3] = {nameSize, std::uint32_t(desc.size()), type};
    append(head, sizeof head);
    // Name and description are padded to multiples of 4, so the 5-byte owner takes (5 + 3) / 4 * 4
    // = 8 bytes.
    std::vector<std::uint8_t> paddedName((nameSize + 3) / 4 * 4, 0);
    std::memcpy(paddedName.data(), name, nameSize);
    notes.insert(notes.end(), paddedName.begin(), paddedName.end());
    desc.resize((desc.size() + 3) / 4 * 4, 0);
    notes.insert(notes.end(), desc.begin(), desc.end());
  }

  void append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    notes.insert(notes.end(), bytes, bytes + size);
  }

  // A 32-bit field of the notes, counted in 4-byte words.
  void setNoteWord(std::size_t word, std::uint32_t value) { std::memcpy(&notes[word * 4], &value, 4); }

  // Lays out header, segment, zero padding to kNotesAt, notes and section table, then keeps only
  // the first keep bytes.
  std::string write(const std::string& path) const {
    std::string bytes(kNotesAt, '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &segment, sizeof segment);
    bytes.append(reinterpret_cast<const char*>(notes.data()), notes.size());
    bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
    qxtest::writeFile(path, bytes.substr(0, keep));
    return path;
  }
};

}  // namespace

TEST(VersionNote, ChecksEveryLengthAndOffsetOfADamagedFile) {
  const std::optional<FileVersion> ours = FileVersion{{5, 1, 2, 300}};
  const std::optional<FileVersion> none;
  // An offset far past the end of any file the fixture writes.
  constexpr std::uint64_t kFar = std::uint64_t(1) << 62;
  struct Case {
    const char* what;
    std::function<void(ElfFixture&)> damage;
    std::optional<FileVersion> expected;
  };
  // Words 0 and 1 are the foreign note's name and description sizes; words 5, 6 and 7 are ours.
  // notes[35] is the fourth byte of our owner name. A cut at kNotesAt + 30 falls inside our note's
  // header, and one at 40 falls inside the ELF header. When the section table is unreadable the
  // segment still finds the note, but a readable table with a bad note section gives none.
  const Case cases[] = {
      {"intact", [](ElfFixture&) {}, ours},
      {"no section table: found through the segment", [](ElfFixture& f) { f.header.e_shoff = 0; }, ours},
      {"section table past the end: found through the segment", [&](ElfFixture& f) { f.header.e_shoff = kFar; }, ours},
      {"section count too large: found through the segment", [](ElfFixture& f) { f.header.e_shnum = 0xffff; }, ours},
      {"both tables past the end", [&](ElfFixture& f) { f.header.e_shoff = f.header.e_phoff = kFar; }, none},
      {"note section past the end", [&](ElfFixture& f) { f.sections[1].sh_offset = kFar; }, none},
      {"note section running past the end", [](ElfFixture& f) { f.sections[1].sh_size = 4096; }, none},
      {"huge name size of the first note", [](ElfFixture& f) { f.setNoteWord(0, 0xffffffff); }, none},
      {"huge description size of the first note", [](ElfFixture& f) { f.setNoteWord(1, 0xfffffff0); }, none},
      {"description size of ours not 8", [](ElfFixture& f) { f.setNoteWord(6, 4); }, none},
      {"another owner name", [](ElfFixture& f) { f.notes[20 + 12 + 3] = '1'; }, none},
      {"another note type", [](ElfFixture& f) { f.setNoteWord(7, 2); }, none},
      {"32-bit class", [](ElfFixture& f) { f.header.e_ident[EI_CLASS] = ELFCLASS32; }, none},
      {"big-endian", [](ElfFixture& f) { f.header.e_ident[EI_DATA] = ELFDATA2MSB; }, none},
      {"no ELF magic", [](ElfFixture& f) { f.header.e_ident[1] = 'X'; }, none},
      {"cut inside the notes", [](ElfFixture& f) { f.keep = ElfFixture::kNotesAt + 30; }, none},
      {"cut inside the header", [](ElfFixture& f) { f.keep = 40; }, none},
      {"empty file", [](ElfFixture& f) { f.keep = 0; }, none},
  };
  qxtest::TempFolder root;
  for (const Case& c : cases) {
    ElfFixture fixture;
    c.damage(fixture);
    // Each case writes a fresh fixture over the same file.
    EXPECT_EQ(qxos::readVersionNote(fixture.write(root / "x.qx5")), c.expected) << c.what;
  }
  EXPECT_EQ(qxos::readVersionNote(root / "missing.qx5"), none);
  // A folder gives none, as a missing file does, instead of throwing.
  EXPECT_EQ(qxos::readVersionNote(root.path()), none) << "a folder";
}
