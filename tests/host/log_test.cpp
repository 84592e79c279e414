#include "host/un_HostLog.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using qxtest::readFile;
using qxtest::TempFolder;

// The line with the digits of its time replaced by 'd'.
std::string maskTime(std::string line) {
  const std::size_t begin = std::string("【").size();
  for (std::size_t i = begin; i < begin + 19 && i < line.size(); ++i)
    if (line[i] >= '0' && line[i] <= '9') line[i] = 'd';
  return line;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(HostLog, LineFormatIsByteExact) {
  TempFolder folder;
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  log->LogEx(qxcom::WideString(u"x").get(), 2, 7);
  log->Log(nullptr);
  log->Log(qxcom::WideString(u"中文").get());
  const std::string text = readFile(folder / "vkn.Log");
  const auto lines = linesOf(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(maskTime(lines[0]), "【dddd-dd-dd dd:dd:dd  7】x");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(maskTime(lines[2]), "【dddd-dd-dd dd:dd:dd  0】中文");
  EXPECT_TRUE(text.ends_with("\r\n"));
  struct tm t {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 8;
  t.tm_sec = 7;
  EXPECT_EQ(qxhost::formatLogLine("a", 4294967295u, t), "【2026-01-05 09:08:07  4294967295】a\r\n");
}

TEST(HostLog, RotatesOnlyAboveTheLimit) {
  TempFolder folder;
  const std::string file = folder / "vkn.Log";
  qxtest::writeFile(file + ".bak", "old backup");
  constexpr std::size_t kLimit = 2097152;  // 2 MiB, the size the log is kept under
  qxtest::writeFile(file, std::string(kLimit, 'a'));
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(file));
  log->WriteLine("first", 0, 0);  // exactly at the limit: appended
  const std::string grown = readFile(file);
  ASSERT_GT(grown.size(), kLimit);
  EXPECT_EQ(readFile(file + ".bak"), "old backup");
  log->WriteLine("second", 0, 0);  // above it: moved to .bak first
  EXPECT_EQ(readFile(file + ".bak"), grown);
  EXPECT_EQ(linesOf(readFile(file)).size(), 1u);
  EXPECT_NE(readFile(file).find("second"), std::string::npos);
}

// Sets a file's last write time to `age` seconds ago.
void ageFile(const std::string& file, std::time_t age) {
  const struct timeval times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A busy day rotates several times: what was written in the last day stays,
// older backups go.
TEST(HostLog, RotationKeepsTheBackupsOfTheLastDay) {
  TempFolder folder;
  const std::string file = folder / "vkn.Log";
  constexpr std::size_t kLimit = 2097152;
  qxtest::writeFile(folder / "vkn.Log.20200101-000000.bak", "a week old");
  ageFile(folder / "vkn.Log.20200101-000000.bak", 7 * 86400);
  qxtest::writeFile(folder / "other.Log.20200101-000000.bak", "another log's");
  ageFile(folder / "other.Log.20200101-000000.bak", 7 * 86400);
  qxtest::writeFile(file + ".bak", "this morning");
  ageFile(file + ".bak", 3600);
  qxtest::writeFile(file, std::string(kLimit + 1, 'a'));
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(file));
  log->WriteLine("after the first rotation", 0, 0);
  std::vector<std::string> names = filesIn(folder.path());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "other.Log.20200101-000000.bak");
  EXPECT_EQ(names[1], "vkn.Log");
  EXPECT_TRUE(names[2].starts_with("vkn.Log.2") && names[2].ends_with(".bak")) << names[2];
  EXPECT_EQ(readFile(folder / names[2]), "this morning");
  EXPECT_EQ(names[3], "vkn.Log.bak");
  EXPECT_EQ(readFile(file + ".bak").size(), kLimit + 1);

  // A backup older than a day is not kept when the next rotation replaces it.
  ageFile(file + ".bak", 2 * 86400);
  qxtest::writeFile(file, std::string(kLimit + 1, 'b'));
  log->WriteLine("after the second rotation", 0, 0);
  names = filesIn(folder.path());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(readFile(folder / names[2]), "this morning");
  EXPECT_EQ(readFile(file + ".bak"), std::string(kLimit + 1, 'b'));
  EXPECT_NE(readFile(file).find("after the second rotation"), std::string::npos);
}

TEST(HostLog, ThreadsWriteWholeLines) {
  TempFolder folder;
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) log->WriteLine("thread " + std::to_string(t) + " line " + std::to_string(i), 0, 0);
    });
  for (auto& writer : writers) writer.join();
  const auto lines = linesOf(readFile(folder / "vkn.Log"));
  ASSERT_EQ(lines.size(), 8000u);
  std::vector<int> nextLine(8, 0);
  for (const auto& line : lines) {
    const std::string body = maskTime(line).substr(std::string("【dddd-dd-dd dd:dd:dd  0】").size());
    int thread = -1, index = -1;
    ASSERT_EQ(std::sscanf(body.c_str(), "thread %d line %d", &thread, &index), 2) << line;
    ASSERT_TRUE(thread >= 0 && thread < 8) << line;
    EXPECT_EQ(index, nextLine[thread]++) << line;  // whole and in order per thread
  }
}

TEST(HostLog, StandardOutputGoesIntoTheLogUntilStopped) {
  TempFolder folder;
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  log->RedirectStdOut();
  std::printf("a\n\nb\r\n");
  std::fflush(stdout);
  std::fputs("c\n", stderr);
  log->StopRedirect();
  std::printf("after\n");
  std::fflush(stdout);
  const auto lines = linesOf(readFile(folder / "vkn.Log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("  0】a"));
  EXPECT_TRUE(lines[1].ends_with("  0】b"));
  EXPECT_TRUE(lines[2].ends_with("  0】c"));
}

TEST(LogFactory, NamesDifferingInCaseShareOneLogInsideTheLogFolder) {
  TempFolder folder;
  const std::string logFolder = folder / "App/Log/";
  std::filesystem::create_directories(logFolder);
  qxcom::ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([&] { return logFolder; }));
  qxcom::ComPtr<IqxLog> first, second;
  ASSERT_EQ(factory->GetLog(qxcom::WideString(u"Abc.log").get(), first.put()), S_OK);
  ASSERT_EQ(factory->GetLog(qxcom::WideString(u"aBC.log").get(), second.put()), S_OK);
  EXPECT_EQ(first.get(), second.get());
  first->Log(qxcom::WideString(u"hello").get());
  EXPECT_NE(readFile(logFolder + "abc.log").find("hello"), std::string::npos);
}

TEST(StartupLines, ByteSizesAndVersionText) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {1024, "1024 B"},     {1025, "1.00 KB"},           {1048576, "1,024.00 KB"},
      {1048577, "1.00 MB"}, {1073741824, "1,024.00 MB"}, {5368709120ull * 1000, "5,000.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(qxhost::formatByteSize(c.bytes), c.text) << c.bytes;
  TempFolder folder;
  qxtest::writeFile(folder / "plain.txt", "no ELF");
  EXPECT_EQ(qxhost::GetFileVersionText(folder / "plain.txt"), "0.0.0.0");
}

}  // namespace
