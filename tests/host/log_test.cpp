#include "host/un_HostLog.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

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

// Whatever text a caller hands over, the file gets one line with its head,
// in well-formed UTF-8.
TEST(HostLog, ATextIsWrittenAsOneWellFormedLine) {
  const struct {
    const char* text;
    const char* body;  // empty: the bare CR LF
  } cases[] = {
      {"COMError.cpp(29):\n无法连接", "COMError.cpp(29): 无法连接"},
      {"\r\nx\r\n\r\ny\n", "x y"},
      {"\r\n", ""},
      {"\xE4\xB8", "\uFFFD"},  // the first two bytes of 中
      {"ok\xFFok", "ok\uFFFDok"},
      {"中文", "中文"},
  };
  struct tm t {};
  for (const auto& c : cases) {
    const std::string line = qxhost::formatLogLine(c.text, 0, t);
    EXPECT_EQ(line, *c.body ? "【1900-01-00 00:00:00  0】" + std::string(c.body) + "\r\n" : "\r\n") << c.text;
  }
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

// Sets a file's last write time.
void writtenAt(const std::string& file, std::time_t time) {
  const struct timeval times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

// Sets a file's last write time to `age` seconds ago.
void ageFile(const std::string& file, std::time_t age) { writtenAt(file, std::time(nullptr) - age); }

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

// A runaway writer rotates the log every few seconds: the day's backups are
// kept only while together they stay under the cap, the oldest going first.
TEST(HostLog, RotationCapsTheBackupsKeptOldestFirst) {
  TempFolder folder;
  const std::string file = folder / "vkn.Log";
  constexpr int kBackups = 40;
  for (int i = 0; i < kBackups; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "vkn.Log.20260105-%06d.bak", i);
    qxtest::writeFile(folder / name, "");
    std::filesystem::resize_file(folder / name, qxhost::kLogRotateSize + 1);  // sparse: no room taken
    ageFile(folder / name, 3600 + 60 * (kBackups - i));                       // the higher, the newer
  }
  qxtest::writeFile(file, "");
  std::filesystem::resize_file(file, qxhost::kLogRotateSize + 1);
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(file));
  log->WriteLine("after the rotation", 0, 0);

  uint64_t kept = 0;
  std::vector<std::string> dated;
  for (const auto& name : filesIn(folder.path())) {
    if (name == "vkn.Log" || name == "vkn.Log.bak") continue;
    dated.push_back(name);
    kept += std::filesystem::file_size(folder / name);
  }
  EXPECT_LE(kept, qxhost::kLogKeepBytes);
  EXPECT_GT(kept + qxhost::kLogRotateSize + 1, qxhost::kLogKeepBytes) << "no more go than the cap asks";
  ASSERT_FALSE(dated.empty());
  EXPECT_EQ(dated.back(), "vkn.Log.20260105-000039.bak") << "the newest stay";
  EXPECT_GT(dated.front(), "vkn.Log.20260105-000000.bak");
  EXPECT_EQ(std::filesystem::file_size(file + ".bak"), qxhost::kLogRotateSize + 1);
}

// Backups are aged by the time the rotation is given, whatever the machine's
// clock says: the ".bak" of ten minutes before is kept under its dated name;
// of the dated backups those older than a day go, and of the rest the newest
// stay while together at most 64 MiB.
TEST(HostLog, BackupsAreAgedByTheTimeGiven) {
  TempFolder folder;
  const std::string file = folder / "vkn.Log";
  const std::time_t now = 1590969600;  // 2020-06-01, far from the machine's clock
  const uint64_t size = qxhost::kLogRotateSize + 1;
  const auto put = [&](const std::string& name, uint64_t bytes, std::time_t age) {
    qxtest::writeFile(folder / name, "");
    std::filesystem::resize_file(folder / name, bytes);  // sparse: no room taken
    writtenAt(folder / name, now - age);
  };
  const auto dayBackup = [](int i) {
    char name[64];
    std::snprintf(name, sizeof name, "vkn.Log.20200531-%06d.bak", i);
    return std::string(name);
  };
  put("vkn.Log.bak", size, 600);
  put("vkn.Log.20200530-000000.bak", 1, 2 * 86400);
  constexpr int kBackups = 40;
  for (int i = 0; i < kBackups; ++i) put(dayBackup(i), size, 3600 + 60 * (kBackups - i));  // the higher, the newer
  qxhost::KeepRecentBackups(file, now);

  std::vector<std::string> day, moved;
  for (const auto& name : filesIn(folder.path()))
    (name.starts_with("vkn.Log.20200531-0000") ? day : moved).push_back(name);
  // The moved .bak is the newest: with it, as many of the day's newest as fit.
  const int fit = int(qxhost::kLogKeepBytes / size);
  std::vector<std::string> newest;
  for (int i = kBackups - fit + 1; i < kBackups; ++i) newest.push_back(dayBackup(i));
  EXPECT_EQ(day, newest);
  ASSERT_EQ(moved.size(), 1u) << "the two days old backup went";
  EXPECT_TRUE(moved[0].starts_with("vkn.Log.2020") && moved[0].ends_with(".bak")) << moved[0];
  EXPECT_EQ(std::filesystem::file_size(folder / moved[0]), size) << "the .bak under its dated name";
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

// Waits until the reader has taken every byte written to the descriptor's pipe.
void waitUntilRead(int fd) {
  int left = 0;
  while (::ioctl(fd, FIONREAD, &left) == 0 && left > 0) std::this_thread::yield();
}

// A message printed in parts, or cut by the reads of the pipe (inside a
// character too), is one log line with its time, written once it is whole.
TEST(HostLog, APrintedLineArrivingInPartsIsOneWholeLine) {
  TempFolder folder;
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  log->RedirectStdOut();
  const struct {
    int fd;
    std::string first, rest;
  } parts[] = {
      {STDOUT_FILENO, "由于历史股价信息变化，", "复位股票历史指标信息\n"},
      {STDOUT_FILENO, "cut inside \xE4\xB8", "\xAD\n"},
      {STDERR_FILENO, "error: ", "what went wrong\n"},
  };
  for (const auto& part : parts) {
    ASSERT_EQ(::write(part.fd, part.first.data(), part.first.size()), ssize_t(part.first.size()));
    waitUntilRead(part.fd);
    ASSERT_EQ(::write(part.fd, part.rest.data(), part.rest.size()), ssize_t(part.rest.size()));
    waitUntilRead(part.fd);
  }
  log->StopRedirect();
  const auto lines = linesOf(readFile(folder / "vkn.Log"));
  ASSERT_EQ(lines.size(), 3u) << readFile(folder / "vkn.Log");
  EXPECT_EQ(maskTime(lines[0]), "【dddd-dd-dd dd:dd:dd  0】由于历史股价信息变化，复位股票历史指标信息");
  EXPECT_EQ(maskTime(lines[1]), "【dddd-dd-dd dd:dd:dd  0】cut inside 中");
  EXPECT_EQ(maskTime(lines[2]), "【dddd-dd-dd dd:dd:dd  0】error: what went wrong");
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
