// Lesson container: the text the classroom service sends for one day. It
// holds the lesson page and the pictures it shows, and is unpacked into a new
// temporary folder whose vknhtml.html the classroom view then shows.
//
// Layout (GBK text, CR LF lines): a first line beginning with
// "VKNHtmlEditor ver", then sections, each a header line
// "================<name>================" and its body lines. The section
// "HTML" (any case) is the page body; every other section is a file of the
// folder, its lines hexadecimal digits, two a byte. A text without the first
// line is the page as it stands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qxlesson {

// Reads the container line by line in blocks of 1024 bytes.
class TContainerReader {
 public:
  explicit TContainerReader(std::string_view Text) : Text(Text) {}
  // The next line with its CR LF (the rest of the text for the last line);
  // empty at the end of the text.
  std::string ReadContainerLine();
  bool AtEnd() const { return Position >= Text.size(); }

 private:
  std::string_view Text;
  std::size_t Position = 0;
};

// Writes the lines after a header up to the next header (or the end of the
// text) into FileName: decoded from hexadecimal when Hex, between the page
// head with Title and the page tail when Wrap. Returns the line that ended
// the section (a header, or empty). Throws std::filesystem::filesystem_error
// when the file cannot be written.
std::string WriteContainerSection(TContainerReader& Reader, const std::filesystem::path& FileName, bool Hex, bool Wrap,
                                  std::string_view Title);

// The bytes of a line of hexadecimal digits (its CR LF and an odd last digit
// dropped; a pair holding a character that is no hexadecimal digit is skipped).
std::string DecodeHexLine(std::string_view Line);

// True when a section name may be a file name of the lesson folder: not
// empty, not "." or "..", no separator, drive or NUL.
bool IsSafeSectionName(std::string_view Name);

// A new folder TempData/vknhtmlNNN (NNN a counter from 1, lower-case
// hexadecimal, at least three digits); TempData is made with its missing
// parents. Stops after a bounded number of tries with the file system's
// error.
std::filesystem::path CreateLessonFolder(const std::filesystem::path& TempData);

// Unpacks Text (GBK) into a new lesson folder under TempData and returns the
// folder; the page to show is its vknhtml.html. Title is the page title
// (GBK bytes, as the page declares gb2312).
std::filesystem::path UnpackLessonContainer(std::string_view Text, std::string_view Title,
                                            const std::filesystem::path& TempData);

// The name of the page file in a lesson folder.
inline constexpr std::string_view LessonPageName = "vknhtml.html";

}  // namespace qxlesson
