// The test double of the trade-date server follows the server's rules.

#include "tests/fakes/date_server.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Records the server handover and each notice as text in log, so a test can compare their order.
class RecordingClient final : public TDispatchedObject<RecordingClient, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingClient> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingClient, Iqx2DateClient>(IID_Iqx2DateClient)};
  // A reference to the held server is handed out, taken from a fresh ComPtr and detached.
  HRESULT Get_DateServer(Iqx2DateServer** r) override {
    *r = qxcom::ComPtr<Iqx2DateServer>(server).detach();
    return S_OK;
  }
  HRESULT Set_DateServer(Iqx2DateServer* s) override {
    // The client keeps a strong reference to its server, which closes a cycle with the server's
    // own list until removal.
    server = qxcom::ComPtr<Iqx2DateServer>(s);
    log.push_back(s ? "server" : "no server");
    return S_OK;
  }
  HRESULT DoRangeCountChanged() override { return note("count"); }
  HRESULT DoRangeMoved() override { return note("moved"); }
  HRESULT DoDatesReset() override { return note("reset"); }
  HRESULT DoCurrentDateChanged() override { return note("current"); }

  qxcom::ComPtr<Iqx2DateServer> server;
  std::vector<std::string> log;

 private:
  HRESULT note(const char* what) {
    log.emplace_back(what);
    return S_OK;
  }
};

int32_t get(FakeDateServer& s, HRESULT (FakeDateServer::*getter)(int32_t*)) {
  // The sentinel shows up if a getter returns S_OK without writing its result.
  int32_t v = -12345;
  EXPECT_EQ((s.*getter)(&v), S_OK);
  return v;
}

TEST(FakeDateServer, RangeCursorAndNotices) {
  auto server = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
  auto client = qxcom::ComPtr<RecordingClient>(new RecordingClient);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_PageSize), 1);
  VARIANT_BOOL empty = VARIANT_FALSE;
  server->Get_IsEmpty(&empty);
  EXPECT_TRUE(empty);
  server->AddDateClient(client.get());
  ASSERT_EQ(server->Set_PageSize(0), S_OK);  // at least 1: unchanged, no notice
  server->Set_PageSize(20);
  server->Load(Weekdays(20240101, 100));
  // "server" comes from AddDateClient, "count" from Set_PageSize(20) and "reset" from Load;
  // Set_PageSize(0) became 1, the default, and sent nothing.
  EXPECT_EQ(client->log, (std::vector<std::string>{"server", "count", "reset"}));
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeEnd), 99);
  // 99 - 20 + 1 = 80.
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeStart), 80);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeCount), 20);

  client->log.clear();
  server->Set_Cursor(50);  // clamped to the page
  EXPECT_EQ(get(*server, &FakeDateServer::Get_Cursor), 19);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_CurrentPos), 19);
  int32_t date = 0, last = 0;
  server->Get_CurrentDate(&date);
  server->Get_Dates(99, &last);
  EXPECT_EQ(date, last);
  server->Set_Cursor(19);  // unchanged: no notice
  server->MoveRange(-30);
  // 99 - 30 = 69.
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeEnd), 69);
  server->MoveRange(-1000);  // stops at the first full page
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeStart), 0);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeEnd), 19);
  server->MoveRange(INT_MAX);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeEnd), 99);
  // "current" comes from Set_Cursor(50), Set_Cursor(19) changed nothing, and each of the three
  // MoveRange calls moved the range.
  EXPECT_EQ(client->log, (std::vector<std::string>{"current", "moved", "moved", "moved"}));

  // The cursor is rescaled here from 19 to 19 * 200 / 20 = 190.
  server->Set_PageSize(200);  // more than there are dates
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeStart), 0);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_RangeCount), 100);
  server->Set_Cursor(150);
  EXPECT_EQ(get(*server, &FakeDateServer::Get_CurrentPos), 99);  // min(start + cursor, end)

  int32_t index = 0;
  server->IndexOfDate(last, &index);
  EXPECT_EQ(index, 99);
  server->IndexOfDate(19990101, &index);
  EXPECT_EQ(index, -1);
  // 100 dates occupy indexes 0..99.
  EXPECT_EQ(server->Get_Dates(100, &date), E_INVALIDARG);

  client->log.clear();
  server->RemoveDateClient(client.get());
  server->RemoveDateClient(client.get());  // not in the list: nothing
  EXPECT_EQ(client->log, (std::vector<std::string>{"no server"}));
}

TEST(FakeDateServer, CopyDatesTakesDatesAndTagsInOneReset) {
  auto source = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
  source->Load(Weekdays(20240101, 10), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
  auto server = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
  auto client = qxcom::ComPtr<RecordingClient>(new RecordingClient);
  server->AddDateClient(client.get());
  client->log.clear();
  // The source has 10 dates, so indexes 2..9 are copied: 8 dates.
  ASSERT_EQ(server->CopyDates(source.get(), 2, 20), S_OK);  // the end within the source's dates
  EXPECT_EQ(client->log, std::vector<std::string>{"reset"});
  EXPECT_EQ(get(*server, &FakeDateServer::Get_DateCount), 8);
  int32_t date = 0, tag = 0;
  server->Get_Dates(0, &date);
  server->Get_DateTags(7, &tag);
  EXPECT_EQ(date, Weekdays(20240101, 10)[2]);
  // Index 7 of the copy is index 9 of the source, whose tag is 90.
  EXPECT_EQ(tag, 90);
  server->RemoveDateClient(client.get());  // the two hold each other until then
}

TEST(FakeDateServer, WeekdaysSkipWeekends) {
  // 20240106 and 20240107 are a Saturday and a Sunday, so they are skipped.
  EXPECT_EQ(Weekdays(20240105, 3), (std::vector<int32_t>{20240105, 20240108, 20240109}));  // a Friday
}

}  // namespace
