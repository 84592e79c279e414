// The trade-date server on its own: the range, page and cursor rules with the
// notices they send, loading and copying dates, the position checks, and the
// clients' attachment.
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/date_server.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;

// A date client that writes down what it is told; it fails the notice named
// in FailOn.
class RecordingClient final : public TDispatchedObject<RecordingClient, Iqx2DateClient> {
 public:
  // The table's single entry means this client answers only for Iqx2DateClient, the interface the
  // server's notices arrive through.
  static constexpr qxcom::InterfaceEntry<RecordingClient> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  // Journal is held by reference, so the vector must outlive the client; Name prefixes every
  // entry, which lets several clients share one journal and still be told apart.
  explicit RecordingClient(std::vector<std::string>& Journal, std::string Name = "")
      : Journal(Journal), Name(std::move(Name)) {}

  // Set to one of the words Note records ("attached", "detached", "page", "moved", "reset",
  // "cursor") to make that notice return E_ACCESSDENIED.
  std::string FailOn;
  // Filled and emptied by Set_DateServer, so a test can check which server the client was attached
  // to.
  ComPtr<Iqx2DateServer> Server;

  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = ComPtr<Iqx2DateServer>(Server).detach();
    return S_OK;
  }
  // A non-null server records "attached" and a null one "detached", so the journal shows
  // attachment and removal in the order the server made them.
  HRESULT Set_DateServer(Iqx2DateServer* Value) override {
    Server = ComPtr<Iqx2DateServer>(Value);
    return Note(Value ? "attached" : "detached");
  }
  // Each notice is recorded under a short word; a range count change is recorded as "page".
  HRESULT DoRangeCountChanged() override { return Note("page"); }
  HRESULT DoRangeMoved() override { return Note("moved"); }
  HRESULT DoDatesReset() override { return Note("reset"); }
  HRESULT DoCurrentDateChanged() override { return Note("cursor"); }

 private:
  // The entry is written before the failure is decided, so a failing notice still appears in the
  // journal, as "2:moved" does in the client ordering test.
  HRESULT Note(const std::string& What) {
    Journal.push_back(Name + What);
    return What == FailOn ? E_ACCESSDENIED : S_OK;
  }
  std::vector<std::string>& Journal;
  std::string Name;
};

// A snapshot of the four range getters; the defaulted == compares all four fields at once.
struct Range {
  int32_t Start, End, Cursor, PageSize;
  bool operator==(const Range&) const = default;
};

// gtest calls this to print a failing Range, for example "90..99 cursor 0 page 10".
void PrintTo(const Range& r, std::ostream* out) {
  *out << r.Start << ".." << r.End << " cursor " << r.Cursor << " page " << r.PageSize;
}

// The getters' results are ignored; since r starts zeroed, a getter that fails leaves its field at
// 0.
Range RangeOf(Iqx2DateServer& server) {
  Range r{};
  server.Get_RangeStart(&r.Start);
  server.Get_RangeEnd(&r.End);
  server.Get_Cursor(&r.Cursor);
  server.Get_PageSize(&r.PageSize);
  return r;
}

// The caller owns the returned variant and frees it with VariantClear, as the loading tests do.
VARIANT ArrayOf(const std::vector<int32_t>& values) {
  VARIANT v{};
  v.vt = VT_ARRAY | VT_I4;
  v.parray = qxcom::makeIntArray(values);
  return v;
}

// A server over the dates, with a recording client attached.
struct Attached {
  // Journal is declared before Client because the client keeps a reference to it, so it must be
  // built first and destroyed last.
  std::vector<std::string> Journal;
  ComPtr<RecordingClient> Client{new RecordingClient(Journal)};
  ComPtr<Tqx2DateServer> Server;

  // Clearing after AddDateClient drops the "attached" notice, so every test starts with an empty
  // journal.
  explicit Attached(const std::vector<int32_t>& Dates) : Server(new Tqx2DateServer(Dates)) {
    Server->AddDateClient(Client.get());
    Journal.clear();
  }
  // This runs before the members are destroyed, so the "detached" notices still land in a live
  // Journal.
  ~Attached() { Server->RemoveAllClients(); }
  // What the client was told since the last call.
  std::vector<std::string> Told() { return std::exchange(Journal, {}); }
};

// One hundred dates from the Weekdays helper, starting at 20240102; positions 0 to 99.
const std::vector<int32_t> kHundred = Weekdays(20240102, 100);

TEST(DateServer, AnEmptyServerHasAnEmptyRangeThatDoesNotMove) {
  Attached a({});
  int32_t count = -1;
  VARIANT_BOOL empty = VARIANT_FALSE;
  a.Server->Get_DateCount(&count);
  a.Server->Get_IsEmpty(&empty);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(empty, VARIANT_TRUE);
  EXPECT_EQ(RangeOf(*a.Server), (Range{0, -1, 0, 1}));

  // With no dates, even a move to INT_MAX or to a date changes nothing and sends no notice.
  EXPECT_EQ(a.Server->MoveRange(5), S_OK);
  EXPECT_EQ(a.Server->MoveRange(INT_MAX), S_OK);
  EXPECT_EQ(a.Server->MoveRangeToDate(20240105), S_OK);
  EXPECT_EQ(RangeOf(*a.Server), (Range{0, -1, 0, 1}));
  EXPECT_TRUE(a.Told().empty());

  // The date getters of an empty range fail instead of reading outside the list.
  int32_t date = 7;
  // Each getter is called through a member pointer; date staying 7 shows that a failing getter
  // writes nothing.
  for (auto getter :
       {&Iqx2DateServer::Get_CurrentDate, &Iqx2DateServer::Get_RangeStartDate, &Iqx2DateServer::Get_RangeEndDate})
    EXPECT_EQ((a.Server.get()->*getter)(&date), E_INVALIDARG);
  EXPECT_EQ(date, 7);
}

// A range normally ends PageSize-1 dates after its start. A move clamps the start to 0..99 and the
// end to 99, so a range near the end can be shorter than a page: 90..99 moved by 5 becomes 95..99.
// MoveRange(INT_MAX) and MoveRangeToDate instead place a whole page where the list allows: a move
// to kHundred[50] ends the range at 50 and starts it at 41, and a move to kHundred[2] still shows
// 0..9.
TEST(DateServer, RangePageAndCursorFollowTheirRules) {
  Attached a(kHundred);
  EXPECT_EQ(RangeOf(*a.Server), (Range{99, 99, 0, 1})) << "made with dates: the last date alone";

  // Setting the page keeps the range end and scales the cursor. Cursor 5 of page 10 becomes 10 of
  // page 20, and the range becomes 80..99. Cursor 1 of page 4 becomes 1*2/4 = 0.5 of page 2, which
  // rounds to the even 0. The cursor is clamped to 0..PageSize-1, so 500 gives 19 and -3 gives 0.
  // A page below 1 counts as 1. A page of 200 shows all 100 dates as 0..99.
  const struct Step {
    const char* what;
    std::function<HRESULT(Iqx2DateServer&)> act;
    Range after;
    std::vector<std::string> told;
  } steps[] = {
      {"page 10 shows the last ten", [](auto& s) { return s.Set_PageSize(10); }, {90, 99, 0, 10}, {"page"}},
      {"back 5", [](auto& s) { return s.MoveRange(-5); }, {85, 94, 0, 10}, {"moved"}},
      {"forward 5", [](auto& s) { return s.MoveRange(5); }, {90, 99, 0, 10}, {"moved"}},
      {"forward past the end shortens", [](auto& s) { return s.MoveRange(5); }, {95, 99, 0, 10}, {"moved"}},
      {"back 1 grows toward a page", [](auto& s) { return s.MoveRange(-1); }, {94, 99, 0, 10}, {"moved"}},
      {"far forward stops at the last date", [](auto& s) { return s.MoveRange(1000); }, {99, 99, 0, 10}, {"moved"}},
      {"to the end shows a whole page", [](auto& s) { return s.MoveRange(INT_MAX); }, {90, 99, 0, 10}, {"moved"}},
      {"to the end again", [](auto& s) { return s.MoveRange(INT_MAX); }, {90, 99, 0, 10}, {}},
      {"far back", [](auto& s) { return s.MoveRange(-1000); }, {0, 9, 0, 10}, {"moved"}},
      {"back at the start", [](auto& s) { return s.MoveRange(-1); }, {0, 9, 0, 10}, {}},
      {"by nothing", [](auto& s) { return s.MoveRange(0); }, {0, 9, 0, 10}, {}},
      {"to a date after the last", [](auto& s) { return s.MoveRangeToDate(99999999); }, {90, 99, 0, 10}, {"moved"}},
      {"to a date before the first", [](auto& s) { return s.MoveRangeToDate(20000101); }, {0, 9, 0, 10}, {"moved"}},
      {"to the 51st date", [](auto& s) { return s.MoveRangeToDate(kHundred[50]); }, {41, 50, 0, 10}, {"moved"}},
      {"to a Saturday: ends at the Friday before",
       [](auto& s) { return s.MoveRangeToDate(kHundred[58] + 1); },  // kHundred[58] is a Friday
       {49, 58, 0, 10},
       {"moved"}},
      {"to the date it ends at", [](auto& s) { return s.MoveRangeToDate(kHundred[58]); }, {49, 58, 0, 10}, {}},
      {"to the third date: still a whole page",
       [](auto& s) { return s.MoveRangeToDate(kHundred[2]); },
       {0, 9, 0, 10},
       {"moved"}},
      {"back to the end", [](auto& s) { return s.MoveRange(INT_MAX); }, {90, 99, 0, 10}, {"moved"}},
      {"cursor 5", [](auto& s) { return s.Set_Cursor(5); }, {90, 99, 5, 10}, {"cursor"}},
      {"cursor 5 again", [](auto& s) { return s.Set_Cursor(5); }, {90, 99, 5, 10}, {}},
      {"page 20 scales the cursor and keeps the end",
       [](auto& s) { return s.Set_PageSize(20); },
       {80, 99, 10, 20},
       {"page"}},
      {"page 20 again", [](auto& s) { return s.Set_PageSize(20); }, {80, 99, 10, 20}, {}},
      {"cursor beyond the page", [](auto& s) { return s.Set_Cursor(500); }, {80, 99, 19, 20}, {"cursor"}},
      {"cursor clamped to the same value", [](auto& s) { return s.Set_Cursor(20); }, {80, 99, 19, 20}, {}},
      {"negative cursor", [](auto& s) { return s.Set_Cursor(-3); }, {80, 99, 0, 20}, {"cursor"}},
      {"page 0 is page 1", [](auto& s) { return s.Set_PageSize(0); }, {99, 99, 0, 1}, {"page"}},
      {"page -4 is page 1 too", [](auto& s) { return s.Set_PageSize(-4); }, {99, 99, 0, 1}, {}},
      {"page 4", [](auto& s) { return s.Set_PageSize(4); }, {96, 99, 0, 4}, {"page"}},
      {"cursor 1", [](auto& s) { return s.Set_Cursor(1); }, {96, 99, 1, 4}, {"cursor"}},
      {"page 2: a cursor of exactly half a page rounds to even",
       [](auto& s) { return s.Set_PageSize(2); },
       {98, 99, 0, 2},
       {"page"}},
      {"a page longer than the list", [](auto& s) { return s.Set_PageSize(200); }, {0, 99, 0, 200}, {"page"}},
  };
  // Told empties the journal after each step, so told holds only that step's notices; a step that
  // changes no value expects none.
  for (const Step& step : steps) {
    EXPECT_EQ(step.act(*a.Server), S_OK) << step.what;
    EXPECT_EQ(RangeOf(*a.Server), step.after) << step.what;
    EXPECT_EQ(a.Told(), step.told) << step.what;
  }
}

// Cursor 7 would fall past the 95..99 range, so the current index is clamped to the range end, 99,
// and CurrentPos is counted from the range start: 99-95 = 4.
TEST(DateServer, CurrentDateIsTheCursorInsideTheRange) {
  Attached a(kHundred);
  a.Server->Set_PageSize(10);
  a.Server->Set_Cursor(7);
  a.Server->MoveRange(5);  // 95..99: the cursor points past the range's end
  int32_t index = 0, pos = 0, date = 0, first = 0, last = 0, count = 0;
  a.Server->Get_CurrentIndex(&index);
  a.Server->Get_CurrentPos(&pos);
  a.Server->Get_CurrentDate(&date);
  a.Server->Get_RangeStartDate(&first);
  a.Server->Get_RangeEndDate(&last);
  a.Server->Get_RangeCount(&count);
  EXPECT_EQ(index, 99);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(date, kHundred[99]);
  EXPECT_EQ(first, kHundred[95]);
  EXPECT_EQ(last, kHundred[99]);
  EXPECT_EQ(count, 5);
}

TEST(DateServer, LoadingReplacesTheDatesAndShowsTheLastPage) {
  Attached a({});
  a.Server->Set_PageSize(10);
  a.Server->Set_Cursor(3);
  // Drops the notices sent by the page and cursor setup.
  a.Told();

  VARIANT dates = ArrayOf(kHundred);
  // Only the first 5 dates are taken; that is fewer than a page, so the range is 0..4, and a
  // single "reset" is the only notice sent.
  EXPECT_EQ(a.Server->LoadDatesEx(dates, 5), S_OK);
  int32_t count = 0, last = 0;
  a.Server->Get_DateCount(&count);
  a.Server->Get_Dates(4, &last);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(last, kHundred[4]);
  EXPECT_EQ(RangeOf(*a.Server), (Range{0, 4, 3, 10})) << "the cursor stays";
  EXPECT_EQ(a.Told(), std::vector<std::string>{"reset"});

  EXPECT_EQ(a.Server->LoadDates(dates), S_OK);
  a.Server->Get_DateCount(&count);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(RangeOf(*a.Server), (Range{90, 99, 3, 10}));
  VariantClear(&dates);

  VARIANT array{};
  // The test owns the returned array and frees it after reading.
  ASSERT_EQ(a.Server->Get_DateArray(&array), S_OK);
  EXPECT_EQ(qxcom::intArray(array.parray), kHundred);
  VariantClear(&array);

  VARIANT notAnArray{};
  notAnArray.vt = VT_I4;
  notAnArray.lVal = 20240102;
  // A variant that is not an array loads no dates and still succeeds, leaving the range at 0..-1.
  EXPECT_EQ(a.Server->LoadDates(notAnArray), S_OK);
  a.Server->Get_DateCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(RangeOf(*a.Server), (Range{0, -1, 3, 10}));
}

// Both failing loads must leave dates, tags, date lookup and range untouched and send no notice.
TEST(DateServer, BadDatesFailAndLeaveTheServerAsItWas) {
  Attached a(kHundred);
  a.Server->Set_PageSize(10);
  a.Server->Set_DateTags(3, 42);
  a.Told();

  std::vector<int32_t> repeated = {20240102, 20240103, 20240102};
  VARIANT twice = ArrayOf(repeated);
  EXPECT_EQ(a.Server->LoadDates(twice), E_INVALIDARG);
  VariantClear(&twice);
  // The error details are taken right after the failing call; their description names the repeated
  // date.
  auto details = qxcom::takeErrorInfo();
  ASSERT_TRUE(details);
  EXPECT_EQ(qxcom::utf16ToUtf8(details->description), "交易日期重复：20240102");

  VARIANT reals{};
  reals.vt = VT_ARRAY | VT_R8;
  const double values[] = {20240102.0};
  reals.parray = qxcom::makeDoubleArray(values);
  // A VT_R8 array is refused as a type mismatch, even though its value is a valid date.
  EXPECT_EQ(a.Server->LoadDates(reals), DISP_E_TYPEMISMATCH);
  VariantClear(&reals);

  int32_t count = 0, tag = 0, index = 0;
  a.Server->Get_DateCount(&count);
  a.Server->Get_DateTags(3, &tag);
  a.Server->IndexOfDate(kHundred[99], &index);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(tag, 42);
  EXPECT_EQ(index, 99);
  EXPECT_EQ(RangeOf(*a.Server), (Range{90, 99, 0, 10}));
  EXPECT_TRUE(a.Told().empty());
}

// Every out-of-range position fails with E_INVALIDARG, and value staying 7 shows nothing was
// written; a null result pointer fails with E_POINTER.
TEST(DateServer, PositionsOutsideTheListFail) {
  ComPtr<Tqx2DateServer> server(new Tqx2DateServer(kHundred));
  int32_t value = 7;
  for (int32_t bad : {-1, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(server->Get_Dates(bad, &value), E_INVALIDARG) << bad;
    EXPECT_EQ(server->Get_DateTags(bad, &value), E_INVALIDARG) << bad;
    EXPECT_EQ(server->Set_DateTags(bad, 1), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(value, 7);
  EXPECT_EQ(server->Get_Dates(0, nullptr), E_POINTER);
}

// The lookup works on unsorted dates too: each date maps to its own position, and a missing date
// gives -1 with S_OK.
TEST(DateServer, IndexOfDateFindsEveryDateOfAnyOrder) {
  const std::vector<int32_t> unordered = {20240110, 20240102, 20240105, 20240103};
  ComPtr<Tqx2DateServer> server(new Tqx2DateServer(unordered));
  for (int32_t i = 0; i < 4; ++i) {
    int32_t index = -5;
    EXPECT_EQ(server->IndexOfDate(unordered[i], &index), S_OK);
    EXPECT_EQ(index, i);
  }
  for (int32_t missing : {20240101, 20240104, 20240111, 0, -1}) {
    int32_t index = 5;
    EXPECT_EQ(server->IndexOfDate(missing, &index), S_OK);
    EXPECT_EQ(index, -1) << missing;
  }
}

TEST(DateServer, CopyDatesTakesDatesAndTagsOfAClampedRange) {
  ComPtr<Tqx2DateServer> source(new Tqx2DateServer(kHundred));
  // Each tag is its position times ten, so a copied tag shows where its date came from: position
  // 95 carries 950.
  for (int32_t i = 0; i < 100; ++i) source->Set_DateTags(i, i * 10);
  Attached a({20240101});
  const struct {
    int32_t from, to;
    int32_t count, firstDateAt, firstTag;
  } cases[] = {
      {10, 19, 10, 10, 100},  {-5, 2, 3, 0, 0},  // the start is at least 0
      {95, 1000, 5, 95, 950},                    // the end at most the last position
      {120, 130, 1, 99, 990},                    // both beyond: the last date alone
      {50, 40, 0, 0, 0},                         // an end before the start: no dates
  };
  for (const auto& c : cases) {
    // Each copy replaces the dates and sends exactly one "reset", even when the clamped range
    // holds no dates.
    EXPECT_EQ(a.Server->CopyDates(source.get(), c.from, c.to), S_OK);
    int32_t count = -1;
    a.Server->Get_DateCount(&count);
    EXPECT_EQ(count, c.count) << c.from << ".." << c.to;
    if (count > 0) {
      int32_t date = 0, tag = 0;
      a.Server->Get_Dates(0, &date);
      a.Server->Get_DateTags(0, &tag);
      EXPECT_EQ(date, kHundred[c.firstDateAt]);
      EXPECT_EQ(tag, c.firstTag);
    }
    EXPECT_EQ(a.Told(), std::vector<std::string>{"reset"});
  }
  EXPECT_EQ(a.Server->CopyDates(nullptr, 0, 1), E_POINTER);

  // From another implementation of the interface too.
  ComPtr<FakeDateServer> fake(new FakeDateServer);
  // The copy works only through the interface's calls, since the source is not a Tqx2DateServer.
  fake->Load({20240102, 20240103});
  EXPECT_EQ(a.Server->CopyDates(fake.get(), 0, 1), S_OK);
  int32_t count = 0;
  a.Server->Get_DateCount(&count);
  EXPECT_EQ(count, 2);
  a.Told();
  // A tag change sends no notice.
  EXPECT_EQ(a.Server->Set_DateTags(1, 5), S_OK);
  EXPECT_TRUE(a.Told().empty()) << "tags tell nobody";
}

TEST(DateServer, ClientsAreAttachedDetachedAndToldInOrder) {
  std::vector<std::string> journal;
  ComPtr<RecordingClient> first(new RecordingClient(journal, "1:")), second(new RecordingClient(journal, "2:")),
      third(new RecordingClient(journal, "3:"));
  ComPtr<Tqx2DateServer> server(new Tqx2DateServer(kHundred));
  // All three clients share one journal; the "1:", "2:" and "3:" prefixes show the order in which
  // each notice reached them.
  for (auto* client : {first.get(), second.get(), third.get()}) server->AddDateClient(client);
  // Attaching hands each client the server itself.
  EXPECT_EQ(first->Server.get(), static_cast<Iqx2DateServer*>(server.get()));
  server->Set_PageSize(3);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"1:attached", "2:attached", "3:attached", "1:page", "2:page", "3:page"}));

  // A failing client stops the telling; the change stays.
  journal.clear();
  // The second client's failure is returned by MoveRange, and the third client is never told. The
  // range still moves from 97..99 to 96..98.
  second->FailOn = "moved";
  EXPECT_EQ(server->MoveRange(-1), E_ACCESSDENIED);
  EXPECT_EQ(journal, (std::vector<std::string>{"1:moved", "2:moved"}));
  EXPECT_EQ(RangeOf(*server), (Range{96, 98, 0, 3}));

  journal.clear();
  EXPECT_EQ(server->RemoveDateClient(second.get()), S_OK);
  // Removing a client that is no longer attached succeeds and sends no "detached" notice.
  EXPECT_EQ(server->RemoveDateClient(second.get()), S_OK);  // no longer there: nothing
  EXPECT_EQ(journal, std::vector<std::string>{"2:detached"});
  EXPECT_FALSE(second->Server);

  // The server may be held by its clients alone while they are removed.
  journal.clear();
  // After the reset, the remaining clients' Server members are what keep the object alive, so raw
  // can still be used. The clients are detached in the reverse of the order they were added.
  Tqx2DateServer* raw = server.get();
  server.reset();
  EXPECT_EQ(raw->RemoveAllClients(), S_OK);
  EXPECT_EQ(journal, (std::vector<std::string>{"3:detached", "1:detached"}));
}

}  // namespace
