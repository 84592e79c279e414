/*
 * Unpacks a lesson container text into a new numbered folder under a temporary directory.
 * UnpackLessonContainer first makes the folder with CreateLessonFolder, then reads the first line
 * through one TContainerReader. Without the marker, the whole text becomes the page file. With it,
 * the function scans for fence headers and hands each section body to WriteContainerSection, which
 * streams lines to a file and returns the header that stopped it, so the loop goes on from there.
 * Every helper advances the same reader, so the reader's Position is the state they share, and the
 * order of calls decides which lines each helper sees.
 */
#include "plugins/lesson/un_LessonContainer.h"

#include "platform/com/codec.h"

#include <sys/stat.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace qxlesson {
namespace fs = std::filesystem;

namespace {

// A line longer than this is gathered over several blocks. For example, a 1500-byte line takes
// 1024 bytes, then 476 bytes plus its CR LF.
constexpr std::size_t BlockSize = 1024;
// Compared with starts_with, so any text after "ver" on the first line is accepted.
constexpr std::string_view ContainerMarker = "VKNHtmlEditor ver";
constexpr std::string_view SectionFence = "================";
constexpr std::string_view PageHead = "<HTML>\t<HEAD> <title>";
constexpr std::string_view PageHeadRest =
    "</title> <META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"> </HEAD> <body>";
constexpr std::string_view PageTail = "</body></HTML>";
// Folder names vknhtml001 .. vknhtmlfff.
constexpr unsigned MaxFolderTries = 0xFFF;

static_assert(PageHead.size() == 21 && PageHeadRest.size() == 92 && PageTail.size() == 14);

// Only the prefix is tested, so a body line starting with sixteen '=' also ends a section.
bool IsHeader(std::string_view Line) { return Line.starts_with(SectionFence); }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Cuts at the first CR LF, so anything after an embedded CR LF is dropped; a lone CR or LF stays.
std::string_view WithoutLineEnd(std::string_view Line) {
  const auto end = Line.find("\r\n");
  return end == std::string_view::npos ? Line : Line.substr(0, end);
}

void Write(std::ofstream& File, std::string_view Bytes, const fs::path& FileName) {
  File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!File) throw fs::filesystem_error("cannot write", FileName, std::make_error_code(std::errc::io_error));
}

// The name between the fences of a header line; empty when the second fence
// is missing.
std::string_view SectionName(std::string_view Header, bool& Found) {
  // IsHeader has guaranteed the leading fence, so this substr is in range. For example,
  // "================a.gif================\r\n" gives rest "a.gif================\r\n", end 5 and
  // name "a.gif".
  const auto rest = Header.substr(SectionFence.size());
  const auto end = rest.find(SectionFence);
  Found = end != std::string_view::npos;
  return Found ? rest.substr(0, end) : std::string_view{};
}

// Case-insensitive and exactly four characters: "html" and "Html" match, "HTML " does not.
bool IsPageSection(std::string_view Name) {
  if (Name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(Name[i])) != "HTML"[i]) return false;
  return true;
}

// Reads past a section that is not written.
std::string SkipSection(TContainerReader& Reader) {
  // Returns the next header, or empty at the end, just like WriteContainerSection, so the caller
  // treats both the same.
  auto line = Reader.ReadContainerLine();
  while (!line.empty() && !IsHeader(line)) line = Reader.ReadContainerLine();
  return line;
}

}  // namespace

std::string TContainerReader::ReadContainerLine() {
  std::string collected;
  while (!AtEnd()) {
    const auto block = Text.substr(Position, BlockSize);
    // A CR that ended the previous block pairs with an LF starting this one.
    if (!collected.empty() && collected.back() == '\r' && block.front() == '\n') {
      collected += '\n';
      ++Position;
      return collected;
    }
    const auto end = block.find("\r\n");
    if (end != std::string_view::npos) {
      collected.append(block.substr(0, end + 2));
      Position += end + 2;
      return collected;
    }
    collected.append(block);
    Position += block.size();
  }
  // Reached only at the end of the text: the last line without CR LF, or empty when nothing was
  // left.
  return collected;
}

// Example "4a7G\r\n": digits "4a7G", pair "4a" gives byte 0x4A, and pair "7G" is skipped. For
// "4a7", the lone '7' fails i + 1 < size.
std::string DecodeHexLine(std::string_view Line) {
  const auto digits = WithoutLineEnd(Line);
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) continue;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The explicit length 4 keeps the NUL in the character set; a plain literal would end before it.
bool IsSafeSectionName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  return Name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string WriteContainerSection(TContainerReader& Reader, const fs::path& FileName, bool Hex, bool Wrap,
                                  std::string_view Title) {
  // trunc means a second section with the same name replaces the first one's file.
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  // Falls back to EIO when the failed open left errno at zero.
  if (!file)
    throw fs::filesystem_error("cannot create", FileName,
                               std::error_code(errno ? errno : EIO, std::generic_category()));
  if (Wrap) {
    Write(file, PageHead, FileName);
    Write(file, Title, FileName);
    Write(file, PageHeadRest, FileName);
  }
  auto line = Reader.ReadContainerLine();
  // The stopping header is not written; it is returned to the caller.
  while (!line.empty() && !IsHeader(line)) {
    // Unwrapped, unencoded lines keep their CR LF; decoded lines lose it.
    Write(file, Hex ? DecodeHexLine(line) : line, FileName);
    line = Reader.ReadContainerLine();
  }
  if (Wrap) Write(file, PageTail, FileName);
  // Closing flushes, so the check after it also catches late write errors.
  file.close();
  if (!file) throw fs::filesystem_error("cannot write", FileName, std::make_error_code(std::errc::io_error));
  return line;
}

fs::path CreateLessonFolder(const fs::path& TempData) {
  std::error_code error;
  fs::create_directories(TempData, error);
  if (error) throw fs::filesystem_error("cannot create the lesson folder", TempData, error);
  // The counter runs from 1 to 0xFFF; for example, 26 gives "vknhtml01a".
  for (unsigned counter = 1; counter <= MaxFolderTries; ++counter) {
    char name[16];
    std::snprintf(name, sizeof name, "vknhtml%3.3x", counter);
    const auto folder = TempData / name;
    // mkdir fails with EEXIST when anything has that name: no race with
    // another unpacking.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) error = std::error_code(errno, std::generic_category());
  }
  if (!error) error = std::make_error_code(std::errc::file_exists);
  throw fs::filesystem_error("cannot create the lesson folder", TempData, error);
}

fs::path UnpackLessonContainer(std::string_view Text, std::string_view Title, const fs::path& TempData) {
  // The folder is made before the text is examined, so even an empty text yields a folder.
  const auto folder = CreateLessonFolder(TempData);
  TContainerReader reader(Text);
  // An empty text reads an empty first line and takes this branch, leaving an empty page file.
  if (!reader.ReadContainerLine().starts_with(ContainerMarker)) {
    std::ofstream page(folder / LessonPageName, std::ios::binary | std::ios::trunc);
    Write(page, Text, folder / LessonPageName);
    return folder;
  }
  auto line = reader.ReadContainerLine();
  // A header that is the text's last line ends this loop, so no file is made for it.
  while (!reader.AtEnd()) {
    while (!line.empty() && !IsHeader(line)) line = reader.ReadContainerLine();
    if (line.empty()) break;
    bool found = false;
    const auto name = SectionName(line, found);
    // A header without its closing fence is passed over; the inner loop then looks for the next
    // header.
    if (!found) {
      line = reader.ReadContainerLine();
      continue;
    }
    // Other names are converted from GBK to UTF-8, and both the raw and the converted name must
    // pass IsSafeSectionName. A second HTML section overwrites the first page.
    if (IsPageSection(name))
      line = WriteContainerSection(reader, folder / LessonPageName, false, true, Title);
    else if (const auto fileName = qxcom::gbkToUtf8(name); IsSafeSectionName(name) && IsSafeSectionName(fileName))
      line = WriteContainerSection(reader, folder / fileName, true, false, {});
    else
      line = SkipSection(reader);
  }
  return folder;
}

}  // namespace qxlesson
