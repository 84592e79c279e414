/*
 * These tests cover the relay log. They check how `FormatLogLine` lays out a line, that a file
 * grown past `kLogEmptySize` is emptied before the next line, and that every line is echoed to
 * standard output. They also check that lines from parallel writers stay whole, and that a log
 * path inside missing folders is skipped.
 */
#include "tests/relay/relay_log.h"
#include "relay/RelayLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace vknrelay {
namespace {

using qxtest::readFile;
using qxtest::writeFile;

class RelayLogFile : public ::testing::Test {
 protected:
  void SetUp() override { SetLogFileName(logFile_.c_str()); }
  void TearDown() override { SetLogFileName(nullptr); }

  qxtest::TempFolder folder_;
  std::string logFile_ = folder_ / "vknrelay.log";
};

TEST(RelayLogLine, IsTheTimeInCornerBracketsThenTheMessage) {
  std::tm time{};
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 2 give 2024-03.
  time.tm_year = 124;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 9;
  time.tm_min = 7;
  time.tm_sec = 2;
  EXPECT_EQ(FormatLogLine("connect to 1.2.3.4:80", time), "【2024-03-05 09:07:02】connect to 1.2.3.4:80\r\n");
  // An empty message yields only CRLF, without the bracketed time.
  EXPECT_EQ(FormatLogLine("", time), "\r\n");
}

TEST_F(RelayLogFile, AFileAboveTwoMebibytesIsEmptiedBeforeTheNextLine) {
  // A file of exactly `kLogEmptySize` bytes is still appended to; only a larger one is emptied.
  writeFile(logFile_, std::string(kLogEmptySize, 'x'));
  WriteLog("kept");
  EXPECT_TRUE(readFile(logFile_).starts_with(std::string(kLogEmptySize, 'x')));

  // A 3 MiB file exceeds the limit, so it is emptied and holds just the new line.
  writeFile(logFile_, std::string(3 * 1024 * 1024, 'x'));
  WriteLog("first after emptying");
  EXPECT_EQ(relaytest::logMessages(logFile_), std::vector<std::string>{"first after emptying"});
}

TEST_F(RelayLogFile, EveryLineAlsoReachesStandardOutputWithOrWithoutAFile) {
  testing::internal::CaptureStdout();
  WriteLog("with a file");
  // Once the name is cleared, lines reach only standard output, and the file keeps its one line.
  SetLogFileName(nullptr);
  WriteLog("without a file");
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("】with a file\r\n"), std::string::npos);
  EXPECT_NE(output.find("】without a file\r\n"), std::string::npos);
  EXPECT_EQ(relaytest::logMessages(logFile_), std::vector<std::string>{"with a file"});
}

TEST_F(RelayLogFile, LinesOfParallelWritersNeverInterleave) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) WriteLog("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (std::thread& writer : writers) writer.join();
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) expected.insert("writer " + std::to_string(t) + " line " + std::to_string(i));
  const std::vector<std::string> messages = relaytest::logMessages(logFile_);
  EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()), expected);
  // Comparing the count as well as the set catches duplicated lines. A line split by another
  // writer's text would not match any expected message.
  EXPECT_EQ(messages.size(), expected.size());
}

TEST_F(RelayLogFile, AFileThatCannotBeOpenedIsSkipped) {
  SetLogFileName((folder_ / "missing/folder/vknrelay.log").c_str());
  testing::internal::CaptureStdout();
  WriteLog("still on standard output");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("still on standard output"), std::string::npos);
  // `WriteLog` must not create missing folders for the log path.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace vknrelay
