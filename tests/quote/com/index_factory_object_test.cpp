// The indicator calculation object over a real quote store: batches and
// queued requests computed into a cache shared with an indicator cache
// object, the progress a sink sees (positions and totals, also of the range
// forms, with the stock they read), a sink that stops the run, and failures
// as result codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace VKN::COM;
using qxcom::ComPtr;
using qxcom::WideString;
using VKN::Vantix::IO::DayQuote;

// This is the indicator name every batch and request in these tests computes. The object accepts
// it in any letter case.
constexpr char16_t kCommon[] = u"VKN.INDEX.PACK.COMMON";
// 20240106 and 20240107 are missing from the trade dates. A later test uses 20240106 as a date
// that is not a trade date.
const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109};
constexpr std::int32_t kA = 0x1010001;
constexpr std::int32_t kB = 0x1010002;

// Closes cycle through 10, 10.3 and 10.6, with high and low 0.2 away from the close. Volume grows
// by 10 a day against a float of 1000. The first record is marked kDayFirstRecord, and each later
// record links to the previous one's date and close.
std::vector<DayQuote> history(std::int32_t id) {
  std::vector<DayQuote> records;
  for (std::size_t i = 0; i < kDates.size(); ++i) {
    DayQuote q;
    q.id = id;
    q.date = kDates[i];
    q.close = 10.0f + static_cast<float>(i % 3) * 0.3f;
    q.open = q.close;
    q.high = q.close + 0.2f;
    q.low = q.close - 0.2f;
    q.volume = 40.0f + 10.0f * static_cast<float>(i);
    q.TQ = 1000.0f;
    q.state = i == 0 ? VKN::Vantix::IO::kDayFirstRecord : VKN::Vantix::IO::kDayNormal;
    q.prevDate = i == 0 ? 0 : kDates[i - 1];
    // records.back() is the record built just before, so prevClose chains each day to the one
    // before it.
    q.prevClose = i == 0 ? 0.0f : records.back().close;
    q.tradingDays = static_cast<std::uint16_t>(i);
    records.push_back(q);
  }
  return records;
}

// Records the calls it receives; Get_Canceled answers `cancelAnswer` from
// the `cancelAfter`-th progress call on.
class RecordingProgress final : public qxcom::RefCounted<RecordingProgress, IProgressEvent> {
 public:
  // Only IProgressEvent is listed, so QueryInterface answers that interface alone.
  static constexpr qxcom::InterfaceEntry<RecordingProgress> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingProgress, IProgressEvent>(IID_IProgressEvent)};

  HRESULT OnBegin(BSTR) override {
    calls.push_back("begin");
    return S_OK;
  }
  HRESULT OnEnd(BSTR) override {
    calls.push_back("end");
    return S_OK;
  }
  // Each call is recorded as "position/total", followed by the stock text when one is given and by
  // "and more" when Other is not empty.
  HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Stock, BSTR Other) override {
    std::string call = std::to_string(Position) + "/" + std::to_string(Total);
    if (SysStringLen(Stock) > 0) call += " " + qxcom::utf16ToUtf8(std::u16string(Stock, SysStringLen(Stock)));
    if (SysStringLen(Other) > 0) call += " and more";
    calls.push_back(call);
    ++progressCalls;
    return S_OK;
  }
  // Answers cancelAnswer once more than cancelAfter progress calls have been seen. For example,
  // cancelAfter = 2 starts canceling after the third call. With cancelAfter below 0 it never
  // cancels.
  HRESULT Get_Canceled(int32_t* Result) override {
    *Result = cancelAfter >= 0 && progressCalls > cancelAfter ? cancelAnswer : 0;
    return S_OK;
  }
  HRESULT Set_Canceled(int32_t Value) override {
    calls.push_back("canceled " + std::to_string(Value));
    return S_OK;
  }

  std::vector<std::string> calls;
  int progressCalls = 0;
  int cancelAfter = -1;
  // This defaults to -1, so a set cancelAfter stops the run without any further setup.
  std::int32_t cancelAnswer = -1;
};

using Calls = std::vector<std::string>;

class IndexFactoryObjectTest : public qxtest::QuoteCacheTest {
 protected:
  // Stores six days of history for both stocks. The engine cache behind cache_ is then handed to
  // factory_, so what the factory computes can be read back through cache_.
  IndexFactoryObjectTest() {
    storeStocks({{kA, kDates[0], "a", "1A0001", "A", 1}, {kB, kDates[0], "b", "1A0002", "B", 1}});
    storeDates(kDates);
    storeQuotes(history(kA));
    storeQuotes(history(kB));
    QxIndexCache* shared = nullptr;
    // Get_Cache returns nothing until a call like this has opened the cache.
    cache_->Get_ItemLimit();  // opens the default cache
    cache_->Get_Cache(&shared);
    EXPECT_EQ(S_OK, factory_->Set_IndexCache(shared));
  }

  void addBatch(const std::vector<std::int32_t>& stocks, const std::vector<std::int32_t>& dates) {
    const WideString name(kCommon);
    EXPECT_EQ(S_OK, factory_->AddIndexName(name.get()));
    for (const std::int32_t stock : stocks) EXPECT_EQ(S_OK, factory_->AddStockID(stock));
    for (const std::int32_t date : dates) EXPECT_EQ(S_OK, factory_->AddDate(date));
  }
  // The dates on which the shared cache holds a COMMON value of the stock.
  std::vector<std::int32_t> computedDates(Iqx2IndexCache& cache, std::int32_t stock) {
    // A date counts as computed when GetValues hands back a value pointer. A missing value still
    // answers S_OK.
    const WideString name(kCommon);
    std::vector<std::int32_t> found;
    for (const std::int32_t date : kDates) {
      std::int32_t length = 0;
      const void* value = nullptr;
      EXPECT_EQ(S_OK, cache.GetValues(stock, date, name.get(), &length, &value));
      if (value) found.push_back(date);
    }
    return found;
  }
  static std::int32_t state(Iqx2IndexFactory2& factory) {
    std::int32_t count = -1;
    EXPECT_EQ(S_OK, factory.Get_State(&count));
    return count;
  }
  // Takes the error info published by the last failing call, or empty details when there is none.
  static qxcom::ErrorDetails takeError() {
    auto details = qxcom::takeErrorInfo();
    return details ? *details : qxcom::ErrorDetails{};
  }

  ComPtr<Iqx2IndexCache> cache_{new CIndexCache};
  ComPtr<Iqx2IndexFactory2> factory_{new CIndexFactory};
  ComPtr<RecordingProgress> sink_{new RecordingProgress};
};

// Mode 0 reports once per date, so six dates give positions 0 to 5 of 6, between begin and end.
TEST_F(IndexFactoryObjectTest, ABatchLandsInTheSharedCacheWithProgressPerDate) {
  addBatch({kA}, kDates);
  ASSERT_EQ(S_OK, factory_->Calculate(sink_.get(), 0, 0, 1));
  EXPECT_EQ((Calls{"begin", "0/6", "1/6", "2/6", "3/6", "4/6", "5/6", "end"}), sink_->calls);
  EXPECT_EQ(kDates, computedDates(*cache_, kA));

  // The lists stay: the same batch runs again, here without a sink.
  EXPECT_EQ(S_OK, factory_->Calculate(nullptr, 1, 0, 1));
  EXPECT_EQ(8u, sink_->calls.size()) << "the sink was held for one run only";
}

TEST_F(IndexFactoryObjectTest, RangeFormsReportPositionsOfTheirSourceStocks) {
  addBatch({kA, kB}, kDates);
  // Mode 2 reports once per stock and names the stock it reads next, so two stocks give two steps.
  ASSERT_EQ(S_OK, factory_->Calculate(sink_.get(), 2, 0, 1));
  // Each step names the stock it reads next.
  EXPECT_EQ((Calls{"begin", "0/2 " + std::to_string(kA), "1/2 " + std::to_string(kB), "end"}), sink_->calls);
  EXPECT_EQ(kDates, computedDates(*cache_, kB));

  ComPtr<Iqx2IndexFactory2> queued(new CIndexFactory);
  ComPtr<Iqx2IndexCache> own(new CIndexCache);
  QxIndexCache* address = nullptr;
  own->Get_ItemLimit();
  own->Get_Cache(&address);
  ASSERT_EQ(S_OK, queued->Set_IndexCache(address));
  // A separate factory with its own cache queues two requests. The first is given in lower case
  // and still accepted. kB is computed only up to kDates[2].
  EXPECT_EQ(S_OK, queued->CalculateRange("vkn.index.pack.common", kA, kDates.back(), 0, VARIANT_FALSE));
  EXPECT_EQ(S_OK, queued->CalculateRange("VKN.INDEX.PACK.COMMON", kB, kDates[2], 0, VARIANT_FALSE));
  // Get_State counts the queued requests. Clear empties the queue back to 0.
  EXPECT_EQ(2, state(*queued));
  ComPtr<RecordingProgress> sink(new RecordingProgress);
  ASSERT_EQ(S_OK, queued->CalculateAll(sink.get(), 0, 1));
  EXPECT_EQ((Calls{"begin", "0/2 " + std::to_string(kA), "1/2 " + std::to_string(kB), "end"}), sink->calls);
  EXPECT_EQ(kDates, computedDates(*own, kA));
  EXPECT_EQ((std::vector<std::int32_t>{kDates[0], kDates[1], kDates[2]}), computedDates(*own, kB));

  EXPECT_EQ(S_OK, queued->Clear());
  EXPECT_EQ(0, state(*queued));
}

TEST_F(IndexFactoryObjectTest, ASinkThatAnswersCanceledStopsTheRun) {
  addBatch({kA}, kDates);
  // The third progress call is the last one. Only the first two dates reach the cache, and the
  // factory reports Set_Canceled(1) instead of OnEnd.
  sink_->cancelAfter = 2;  // any answer but 0 stops
  ASSERT_EQ(S_OK, factory_->Calculate(sink_.get(), 0, 0, 1));
  EXPECT_EQ((Calls{"begin", "0/6", "1/6", "2/6", "canceled 1"}), sink_->calls);
  EXPECT_EQ((std::vector<std::int32_t>{kDates[0], kDates[1]}), computedDates(*cache_, kA));
}

TEST_F(IndexFactoryObjectTest, FailuresAnswerUnexpectedWithTheEnginesMessage) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> stocks;
    std::vector<std::int32_t> dates;
    std::int32_t mode;
    const char* message;
  };
  // Each case is a list or mode the engine rejects. The expected text is the engine's own message,
  // and every case is checked on a fresh factory.
  const Case cases[] = {
      {"a date twice", {kA}, {kDates[1], kDates[1]}, 0, "dates中的日期必须按照从小达到的顺序排列，且不能有重复"},
      {"no stock", {}, {kDates[1]}, 0, "stocks_len不能为0"},
      {"no date", {kA}, {}, 2, "dates_len不能为0"},
      {"a report method of 3", {kA}, {kDates[1]}, 3, "report_method只能为0或者1"},
      {"a day that is no trade date", {kA}, {20240106}, 0, "dates中包含无效日期20240106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<Iqx2IndexFactory2> factory(new CIndexFactory);
    const WideString name(kCommon);
    factory->AddIndexName(name.get());
    for (const std::int32_t stock : c.stocks) factory->AddStockID(stock);
    for (const std::int32_t date : c.dates) factory->AddDate(date);
    // Running twice shows that a failed Calculate keeps the lists and fails the same way again.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the lists stay as they were
      EXPECT_EQ(E_UNEXPECTED, factory->Calculate(sink_.get(), c.mode, 0, 1));
      const qxcom::ErrorDetails error = takeError();
      const std::string text = qxcom::utf16ToUtf8(error.description);
      EXPECT_EQ(0u, error.helpContext);
      // The description starts with the object's own prefix, then carries the engine's source
      // location and message. The help context stays 0.
      EXPECT_EQ(0u, text.find("COMIndexFactory(")) << text;
      EXPECT_NE(std::string::npos, text.find("index\\DefaultIndexFactory(")) << "the engine's source and line";
      EXPECT_NE(std::string::npos, text.find(c.message)) << text;
    }
  }

  EXPECT_EQ(S_OK, factory_->CalculateRange("VKN.INDEX.PACK.COMMON", kA, kDates.back(), 0, VARIANT_FALSE));
  // An unknown indicator name fails at queueing time with E_UNEXPECTED. The request queued just
  // before stays the only one.
  EXPECT_EQ(E_UNEXPECTED, factory_->CalculateRange("XYZ", kA, kDates.back(), 0, VARIANT_FALSE));
  EXPECT_NE(std::string::npos, qxcom::utf16ToUtf8(takeError().description).find("XYZ指标不存在"));
  EXPECT_EQ(1, state(*factory_)) << "the queue is unchanged";
}

TEST_F(IndexFactoryObjectTest, AnswersTheParentInterfaceOnlyAndMakesItsCacheOnDemand) {
  ComPtr<Iqx2IndexFactory2> factory(new CIndexFactory);
  // QueryInterface answers Iqx2IndexFactory but not Iqx2IndexFactory2, IDispatch or
  // ISupportErrorInfo.
  EXPECT_TRUE(factory.as<Iqx2IndexFactory>(IID_Iqx2IndexFactory));
  EXPECT_FALSE(factory.as<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2));
  EXPECT_FALSE(factory.as<IDispatch>(IID_IDispatch));
  EXPECT_FALSE(factory.as<ISupportErrorInfo>(IID_ISupportErrorInfo));

  QxIndexCache* engineCache = nullptr;
  // Before any request the factory has no engine cache. Get_Value then writes a null pointer and a
  // count of 0.
  EXPECT_EQ(S_OK, factory->Get_IndexCache(&engineCache));
  EXPECT_EQ(nullptr, engineCache);
  const void* entries = &engineCache;
  std::int32_t count = -1;
  EXPECT_EQ(S_OK, factory->Get_Value(&entries, &count));
  EXPECT_EQ(nullptr, entries);
  EXPECT_EQ(0, count);

  // Queueing a request makes the default engine cache when none was set.
  EXPECT_EQ(S_OK, factory->CalculateRange("VKN.INDEX.PACK.COMMON", kA, kDates.back(), 0, VARIANT_FALSE));
  EXPECT_EQ(S_OK, factory->Get_IndexCache(&engineCache));
  EXPECT_NE(nullptr, engineCache) << "the default cache, made for the request";

  // The reader is handed over and back as it is.
  QxIndexCache* reader = nullptr;
  cache_->Get_Cache(&reader);
  // Set_Reader stores the pointer and returns the one it replaces, which is null at first.
  // Get_Reader returns the stored pointer.
  EXPECT_EQ(nullptr, factory->Set_Reader(reader));
  EXPECT_EQ(reader, factory->Get_Reader());
  EXPECT_EQ(reader, factory->Set_Reader(nullptr));
}

TEST_F(IndexFactoryObjectTest, ValuesOfItsOwnCacheAreWrittenBeforeItGoes) {
  {
    // This factory has no cache set, so it computes into the default cache it makes. Leaving the
    // scope destroys it.
    ComPtr<Iqx2IndexFactory2> factory(new CIndexFactory);
    ASSERT_EQ(S_OK, factory->CalculateRange("VKN.INDEX.PACK.COMMON", kB, kDates.back(), 0, VARIANT_FALSE));
    ASSERT_EQ(S_OK, factory->CalculateAll(nullptr, 0, 1));
  }
  // A new cache object reads from the store, so finding all six dates shows they were written
  // before the factory went away.
  ComPtr<Iqx2IndexCache> reader(new CIndexCache);
  EXPECT_EQ(kDates, computedDates(*reader, kB)) << "read back from the store";
}

}  // namespace
