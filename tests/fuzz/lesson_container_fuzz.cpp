// Lesson containers as the classroom service sends them, unpacked into a
// lesson folder: whatever the sections are called, every file lands directly
// in that folder, and a text that is no container becomes the page as it
// stands.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "plugins/lesson/un_LessonContainer.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Under TempData lie lesson folders and in them plain files, nothing else.
bool onlyLessonFiles(const fs::path& tempData) {
  for (auto entry = fs::recursive_directory_iterator(tempData); entry != fs::recursive_directory_iterator(); ++entry) {
    const bool folder = entry.depth() == 0 && entry->is_directory() && !entry->is_symlink();
    const bool file = entry.depth() == 1 && entry->is_regular_file() && !entry->is_symlink();
    if (!folder && !file) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path tempData = fs::temp_directory_path() / ("qx-fuzz-lesson-" + std::to_string(::getpid()));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fs::path folder;
  try {
    folder = qxlesson::UnpackLessonContainer(text, "title", tempData);
  } catch (const fs::filesystem_error&) {
    // A section whose name the file system refuses ends the unpacking.
  }
  qxfuzz::require(onlyLessonFiles(tempData), "a lesson's files lie directly in its folder");
  if (!folder.empty() && !text.starts_with("VKNHtmlEditor ver"))
    qxfuzz::require(contentsOf(folder / qxlesson::LessonPageName) == text, "a plain page is kept as it is");
  std::error_code ignored;
  fs::remove_all(tempData, ignored);
  return 0;
}
