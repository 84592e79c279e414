// Unpacking lesson containers into their folders, checked byte for byte.
#include "plugins/lesson/un_LessonContainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qxlesson;

namespace {

// Reads the whole file in binary mode, so CR LF pairs reach the comparison unchanged; a missing
// file opens as a failed stream and yields an empty string.
std::string ReadBytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LessonContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named by process id and test name. Removing it first clears
    // what an earlier run with the same id left behind.
    Temp = fs::temp_directory_path() / ("qxlesson-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Temp);
  }
  void TearDown() override {
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(Temp, ignored);
  }
  fs::path Temp;
};

// These are the wrapper the unpacker is expected to put around the html section, with the title
// bytes between Head and HeadRest.
const std::string Head = "<HTML>\t<HEAD> <title>";
const std::string HeadRest =
    "</title> <META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"> </HEAD> <body>";
const std::string Tail = "</body></HTML>";

TEST_F(LessonContainerTest, TextWithoutMarkerIsThePage) {
  const std::string text = "<p>plain</p>\r\nsecond line";
  // A text without the editor's first line is written out as the page byte for byte, CR LF
  // included.
  const auto folder = UnpackLessonContainer(text, "T", Temp);
  EXPECT_EQ(ReadBytes(folder / "vknhtml.html"), text);
}

TEST_F(LessonContainerTest, PageSectionIsWrappedAndFileSectionsDecoded) {
  const std::string text =
      "VKNHtmlEditor ver 2.0\r\n"
      "preamble\r\n"
      "================html================ trailing\r\n"
      "X\r\n"
      "\r\n"
      "================a.gif================\r\n"
      "4749\r\n"
      "\r\n"
      "46387\r\n"
      "================b.bin================\r\n"
      "zz41\r\n"
      "================last.gif================\r\n";
  const std::string title = "\xd3\xef\xce\xc4";  // GBK
  const auto folder = UnpackLessonContainer(text, title, Temp);
  EXPECT_EQ(ReadBytes(folder / "vknhtml.html"), Head + title + HeadRest + "X\r\n\r\n" + Tail);
  // Pins the wrapper's length: 21 bytes of Head, 92 of HeadRest and 14 of Tail.
  EXPECT_EQ(Head.size() + HeadRest.size() + Tail.size(), 21u + 92u + 14u);
  EXPECT_EQ(ReadBytes(folder / "a.gif"), "GIF8");  // odd last digit dropped
  EXPECT_EQ(ReadBytes(folder / "b.bin"), "A");     // a pair that is no hex is skipped
  // A header that is the last line of the text is not processed.
  EXPECT_FALSE(fs::exists(folder / "last.gif"));
}

TEST_F(LessonContainerTest, UnsafeSectionNamesAreSkippedWithTheirBody) {
  const std::string text =
      "VKNHtmlEditor ver 2.0\r\n"
      "================../x================\r\n41\r\n"
      "================a/b================\r\n41\r\n"
      "================C:x================\r\n41\r\n"
      "================================\r\n41\r\n"
      "================..================\r\n41\r\n"
      "================\xcd\xbc.gif================\r\n42\r\n"
      "================HTML================\r\nbody\r\n";
  const auto folder = UnpackLessonContainer(text, "", Temp);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The GBK name is a UTF-8 file name.
  EXPECT_EQ(names, (std::vector<std::string>{"vknhtml.html", "\xe5\x9b\xbe.gif"}));
  // Checks that the parent-relative name did not write next to the folder.
  EXPECT_FALSE(fs::exists(Temp / "x"));
  EXPECT_EQ(ReadBytes(folder / "\xe5\x9b\xbe.gif"), "B");
}

TEST(ContainerReader, LinesAcrossBlockEdges) {
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
  };
  const std::string longLine(1500, 'a');
  // 1023 bytes plus the CR fill one block, so the reader has to join this CR with the LF at the
  // start of the next block.
  const std::string edgeCr = std::string(1023, 'b') + "\r";  // its LF opens the next block
  const std::string exactBlock(1024, 'c');
  const Case cases[] = {
      {"short lines", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"last line without CR LF", "a\r\nb", {"a\r\n", "b"}},
      {"line longer than a block", longLine + "\r\nz", {longLine + "\r\n", "z"}},
      {"CR at the end of a block", edgeCr + "\nz\r\n", {edgeCr + "\n", "z\r\n"}},
      {"text of exactly one block", exactBlock, {exactBlock}},
      {"lone CR inside a line", "a\rb\r\n", {"a\rb\r\n"}},
  };
  for (const auto& c : cases) {
    TContainerReader reader(c.Text);
    std::vector<std::string> lines;
    // An empty line marks the end of the text. Every real line is at least one byte long, so the
    // loop stops only there.
    for (auto line = reader.ReadContainerLine(); !line.empty(); line = reader.ReadContainerLine())
      lines.push_back(line);
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
}

TEST_F(LessonContainerTest, FoldersCountInHexadecimalAndStopWhenNoneCanBeMade) {
  // Ten calls take the names 001 to 00a, so the eleventh is 00b, since 11 is b in hexadecimal.
  for (int i = 1; i <= 10; ++i) CreateLessonFolder(Temp);
  EXPECT_EQ(CreateLessonFolder(Temp).filename(), "vknhtml00b");
  fs::create_directories(Temp / "taken");
  // A plain file named 001 still takes that name, so the counter moves on to 002.
  std::ofstream(Temp / "taken" / "vknhtml001") << "a file";
  EXPECT_EQ(CreateLessonFolder(Temp / "taken").filename(), "vknhtml002");

  // TEMPDATA below a file cannot be made.
  std::ofstream(Temp / "plain") << "a file";
  EXPECT_THROW(CreateLessonFolder(Temp / "plain" / "temp"), fs::filesystem_error);
  // Every name taken: the counter stops at its bound instead of going on.
  fs::create_directories(Temp / "full");
  for (unsigned i = 1; i <= 0xFFF; ++i) {
    char name[16];
    // Three lower-case hex digits, as in the folder names: 255 gives vknhtml0ff. Names 001 through
    // fff are all taken.
    std::snprintf(name, sizeof name, "vknhtml%3.3x", i);
    std::ofstream(Temp / "full" / name);
  }
  EXPECT_THROW(CreateLessonFolder(Temp / "full"), fs::filesystem_error);
}

}  // namespace
