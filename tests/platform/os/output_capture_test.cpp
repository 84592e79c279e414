/*
 * Tests CapturedLines, which turns arbitrarily cut pieces of bytes into whole lines, and
 * OutputCapture, which redirects standard output and error into pipes whose reader hands each line
 * to a Sink until stop. Collected gathers lines under a mutex because the sink runs on the
 * capture's reader thread while the test thread checks them. eventually and waitUntilRead bound
 * how long the tests wait for that reader. inodeOf compares the files behind descriptors 1 and 2
 * before and after a capture, to show the originals are put back.
 */
#include "platform/os/output_capture.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using qxos::CapturedLines;

// Collects what the capture hands over; reads it after stop().
struct Collected {
  // Guards lines, which the capture's reader thread appends to while the test thread searches it.
  std::mutex mutex;
  std::vector<std::string> lines;

  // The sink keeps this, so a Collected must outlive every capture it is handed to.
  qxos::OutputCapture::Sink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  bool has(const std::string& line) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

template <class Condition>
bool eventually(Condition condition) {
  // Polls every millisecond until the condition holds, returning false at the kHangGuard deadline
  // instead of blocking the suite.
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the reader has taken every byte written to the descriptor's pipe.
void waitUntilRead(int fd) {
  // FIONREAD on a pipe reports bytes not yet read; the loop spins while that count is above zero,
  // and returns at once if the ioctl fails, as on a descriptor that is not a pipe.
  int left = 0;
  while (::ioctl(fd, FIONREAD, &left) == 0 && left > 0) std::this_thread::yield();
}

// The inode identifies the open file, so an equal inode before and after shows the same file is
// back on the descriptor.
ino_t inodeOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return status.st_ino;
}

// A single write; a short write counts as failure.
bool writeAll(int fd, const std::string& text) { return write(fd, text.data(), text.size()) == ssize_t(text.size()); }

std::vector<std::string> linesOf(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  // finish hands on a trailing part-line that has no line end, as in the "no end" case.
  CapturedLines assembler([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& piece : pieces) assembler.add(piece);
  assembler.finish();
  return lines;
}

bool wellFormedUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Byte count from the lead byte: below 0x80 one, 0xC2 to 0xDF two, 0xE0 to 0xEF three, 0xF0
    // and up four; 0x80 to 0xC1 are continuation or overlong leads and fail. For example 中 is E4
    // B8 AD: lead 0xE4 gives three.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // A sequence running past the end of the text is also refused.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

// However the reads cut the bytes, the same lines come out.
TEST(CapturedLines, LinesAreTheSameWhereverTheReadsCut) {
  // The cases show that empty lines are dropped and that \n, \r\n and a lone \r each end a line:
  // "a\n\nb\r\n" gives only a and b, and "\r\n\r\n" gives nothing.
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n\nb\r\n", {"a", "b"}},
      {"进度 12%\r进度 13%\r\n完成\n", {"进度 12%", "进度 13%", "完成"}},
      {"由于历史股价信息变化，复位股票历史指标信息\n", {"由于历史股价信息变化，复位股票历史指标信息"}},
      {"\r\n\r\n", {}},
      {"no end", {"no end"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf({c.bytes}), c.lines) << c.bytes;
    // Every two-piece split is tried, including cuts inside a multibyte character and between \r
    // and \n.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(linesOf({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.lines) << c.bytes << " cut at " << cut;
  }
}

// A line longer than kMaxLine is handed on in pieces of at most kMaxLine bytes, each cut moved
// back to a character start.
TEST(CapturedLines, ALineWithoutAnEndGoesOnInPiecesCutBetweenCharacters) {
  std::string text;
  while (text.size() < 3 * CapturedLines::kMaxLine) text += "a中𝄞";  // one, three and four bytes
  // Read sizes of 4096 and 1000 bytes, then the whole text in one piece.
  for (const std::size_t read : {std::size_t(4096), std::size_t(1000), text.size()}) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += read) pieces.push_back(text.substr(at, read));
    const auto lines = linesOf(pieces);
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), CapturedLines::kMaxLine);
      if (i + 1 < lines.size()) {
        // Moving a cut back to a character start loses at most three bytes of a four-byte
        // character, so every piece but the last exceeds kMaxLine - 4.
        EXPECT_GT(lines[i].size(), CapturedLines::kMaxLine - 4);
      }
      EXPECT_TRUE(wellFormedUtf8(lines[i])) << "a piece cut inside a character";
      joined += lines[i];
    }
    // Rejoined pieces must equal the input: no byte is lost or doubled at a cut.
    EXPECT_EQ(joined, text);
  }
}

TEST(OutputCapture, CollectsStandardOutputAndErrorAndPutsThemBack) {
  // Taken before the capture so the check after it can show that the original files are back.
  const ino_t outBefore = inodeOf(STDOUT_FILENO);
  const ino_t errBefore = inodeOf(STDERR_FILENO);
  Collected collected;
  {
    // The capture lives in an inner scope so it is gone before the inode checks below.
    qxos::OutputCapture capture(collected.sink());
    ASSERT_TRUE(writeAll(STDOUT_FILENO, "out\n"));
    ASSERT_TRUE(writeAll(STDERR_FILENO, "err\n"));
    // The C library fully buffers stdout when it is not an interactive device, so lineArrived
    // shows that the capture gets this line into the pipe before any stop.
    std::printf("printed line\n");
    const bool lineArrived = eventually([&] { return collected.has("printed line"); });
    // More than a pipe holds, from another thread: the reader keeps up.
    std::thread([] { writeAll(STDOUT_FILENO, std::string(200000, 'x') + "\n"); }).join();
    // A line begun through printf and ended through std::cout, with no line end; stop must flush
    // both and hand on the rest as one line.
    std::printf("unfinished ");
    std::cout << "line";
    capture.stop();
    EXPECT_TRUE(lineArrived) << "a printed line must not wait in the C library's buffer";
  }
  EXPECT_EQ(inodeOf(STDOUT_FILENO), outBefore);
  EXPECT_EQ(inodeOf(STDERR_FILENO), errBefore);
  std::vector<std::string> out;
  for (const auto& line : collected.lines)
    if (line != "err") out.push_back(line);
  EXPECT_EQ(std::count(collected.lines.begin(), collected.lines.end(), "err"), 1);
  // Seven lines: "out", "printed line", the 200000-byte line in four pieces, and "unfinished
  // line".
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "out");
  EXPECT_EQ(out[1], "printed line");
  std::string long_line;
  for (std::size_t i = 2; i < 6; ++i) long_line += out[i];
  EXPECT_EQ(long_line, std::string(200000, 'x'));
  EXPECT_EQ(out[6], "unfinished line") << "the streams are flushed at the stop";
}

// A line printed in parts (several writes, or one write cut by the pipe's
// reads) is handed on whole, after its end arrived; a part-line on one
// stream does not take in a line of the other.
TEST(OutputCapture, PartsOfALineOnEitherStreamMakeOneLine) {
  Collected collected;
  qxos::OutputCapture capture(collected.sink());
  ASSERT_TRUE(writeAll(STDOUT_FILENO, "一条消息的前半"));
  // The first half must already be inside the reader before stderr writes, so it is a held
  // part-line rather than bytes still in the pipe.
  waitUntilRead(STDOUT_FILENO);
  ASSERT_TRUE(writeAll(STDERR_FILENO, "错误：\xE4\xB8"));  // cut inside 中
  waitUntilRead(STDERR_FILENO);
  ASSERT_TRUE(writeAll(STDERR_FILENO, "\xAD断\n"));
  waitUntilRead(STDERR_FILENO);
  ASSERT_TRUE(writeAll(STDOUT_FILENO, "和后半\n"));
  capture.stop();
  // The stderr line ends first and is handed on first; the stdout part-line waits for its own end.
  EXPECT_EQ(collected.lines, (std::vector<std::string>{"错误：中断", "一条消息的前半和后半"}));
}

// The spawned sleep inherits the redirected descriptors and keeps the pipes' write ends open, so
// the pipes never reach end of file while it runs.
TEST(OutputCapture, StopDoesNotWaitForAChildThatHoldsThePipe) {
  Collected collected;
  qxos::OutputCapture capture(collected.sink());
  pid_t child = 0;
  const char* argv[] = {"sleep", "60", nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  const auto start = std::chrono::steady_clock::now();
  capture.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, qxtest::kPromptly);
  // The child is killed and reaped so no process is left behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}
