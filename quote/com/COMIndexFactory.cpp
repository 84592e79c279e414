/*
 * Implements the indicator calculation object. Stock ids, dates and pack names collect in three
 * lists until a run uses them. Every run (Calculate, CalculateRange, CalculateAll) goes through
 * run(). run() holds the caller's sink in the shared CEventSink for that run only, gives the
 * engine a default indicator cache when it has none, sets the event handler and reader, and then
 * calls the engine. Whenever the engine lets go of a cache, through Set_IndexCache or destruction,
 * that cache's pending values are flushed. makeIndexFactory builds the reader over the plugin's
 * fdata211 database.
 */
#include "quote/com/COMIndexFactory.h"

#include <string>

#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQX2Plugin.h"
#include "quote/com/COMStoreAddresses.h"
#include "quote/db/AutomationConvert.h"
#include "quote/vantix/index/DefaultIndexFactory.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultIndexReader.h"

namespace VKN::COM {

namespace {

using Vantix::IO::DefaultIndexCache;
using Vantix::IO::DefaultIndexReader;
using Vantix::Util::InterfaceHandle;

// The source name that every error report from these calls carries.
constexpr const char* kSourceName = "COMIndexFactory";

// Progress of the range calculations: the number of units in the high 16
// bits, the position in the low 16.
constexpr std::uint32_t kPackedShift = 16;
// Example: a packed value of 0x000A0003 splits into 10 units (high 16 bits) and position 3 (low 16
// bits).
constexpr std::uint32_t kPackedPositionMask = 0xFFFF;

// The engine takes a list only with an address, also an empty one (its
// own length check names the empty list).
const std::int32_t* addressOf(const std::vector<std::int32_t>& list) {
  // A static zero gives an empty list a lasting address; the count passed beside it is 0.
  static constexpr std::int32_t kNone = 0;
  return list.empty() ? &kNone : list.data();
}

// Any interval of 0 or below maps to 0, meaning never flush: -3 gives 0, while 7 gives 7.
std::uint32_t flushIntervalOf(std::int32_t interval) { return interval > 0 ? static_cast<std::uint32_t>(interval) : 0; }

// The run state of the event sink: the sink is held for one run only.
class HeldSink {
 public:
  // The constructor holds the sink and the destructor releases it, so the sink is dropped even
  // when the work throws. Copying is deleted so each hold is released exactly once.
  HeldSink(CEventSink& events, IProgressEvent* sink, bool packedProgress) : events_(events) {
    events_.hold(sink, packedProgress);
  }
  ~HeldSink() { events_.release(); }
  HeldSink(const HeldSink&) = delete;
  HeldSink& operator=(const HeldSink&) = delete;

 private:
  CEventSink& events_;
};

}  // namespace

// ---- events -----------------------------------------------------------------

void CEventSink::hold(IProgressEvent* sink, bool packedProgress) {
  // A null sink leaves sink_ empty, which turns every event into a no-op.
  sink_ = qxcom::ComPtr<IProgressEvent>(sink);
  packedProgress_ = packedProgress;
}

bool CEventSink::canceled() const {
  // Starts at 0, so a Get_Canceled that writes nothing reads as not canceled. This has no null
  // check; each caller tests sink_ first.
  std::int32_t canceled = 0;
  sink_->Get_Canceled(&canceled);
  return canceled != 0;
}

void CEventSink::onStart(std::int32_t* /*stop*/) {
  if (!sink_) return;
  const qxcom::WideString empty(u"");
  sink_->OnBegin(empty.get());
}

void CEventSink::onProgress(std::int32_t done, std::int32_t total, std::int32_t* stop) {
  if (!sink_) return;
  // Without packing, done and total pass straight through as position and units.
  std::int32_t position = done, units = total;
  std::u16string source;
  if (packedProgress_) {
    // Packed runs carry units and position in `done` and a source stock id in `total`, which is
    // sent as decimal text. Example: done 0x000A0003 with total 600000 gives OnProgress(3, 10,
    // "600000", "").
    const auto packed = static_cast<std::uint32_t>(done);
    position = static_cast<std::int32_t>(packed & kPackedPositionMask);
    units = static_cast<std::int32_t>(packed >> kPackedShift);
    source = qxcom::utf8ToUtf16(std::to_string(total));
  }
  const qxcom::WideString stock(source), empty(u"");
  sink_->OnProgress(position, units, stock.get(), empty.get());
  // Any answer but 0 asks to stop; the engine stops on exactly 1.
  if (stop) *stop = canceled() ? 1 : 0;
}

void CEventSink::onEnd() {
  if (!sink_) return;
  const qxcom::WideString empty(u"");
  sink_->OnEnd(empty.get());
}

void CEventSink::onStopped() {
  // Marks the sink canceled so the caller can see that the engine stopped the run.
  if (sink_) sink_->Set_Canceled(1);
}

bool CEventSink::isStopRequested() { return sink_ && canceled(); }

// ---- the calculation object ---------------------------------------------------

CIndexFactory::CIndexFactory() : engine_(new Vantix::Index::DefaultIndexFactory), events_(new CEventSink) {}

CIndexFactory::~CIndexFactory() {
  // Only a cache the engine still holds is flushed; flushPendingValues swallows its failures, so
  // destruction does not throw.
  if (const IndexCacheHandle cache = engine_->get_IndexCache()) flushPendingValues(*cache);
}

void CIndexFactory::ensureIndexCache() {
  // A cache is opened only when the engine has none, so a cache handed in through Set_IndexCache
  // stays in use across runs.
  if (!engine_->get_IndexCache()) engine_->set_IndexCache(DefaultIndexCache::create("", "", "", ""));
}

template <class Work>
HRESULT CIndexFactory::run(IProgressEvent* sink, bool packedProgress, int line, Work&& work) {
  // Declared before the try, so the sink is released on every path, after any failure has been
  // reported.
  const HeldSink held(*events_, sink, packedProgress);
  try {
    // This setup repeats at the start of each run, so a reader swapped in by Set_Reader between
    // runs takes effect on the next one.
    ensureIndexCache();
    engine_->set_EventHandler(events_);
    engine_->set_FinanceCache(reader_);
    work();
    return S_OK;
  } catch (const Util::CVKNException& error) {
    reportComErrorText({kSourceName, line}, "%s", error.fullMessage().c_str());
  } catch (...) {
    reportComErrorText({kSourceName, line}, "%s", "未知错误");
  }
  return E_UNEXPECTED;
}

HRESULT CIndexFactory::AddIndexName(BSTR Name) {
  // Names are appended in order, and duplicates are kept.
  return guardedCall(QX_COM_HERE(kSourceName), [&] { names_.push_back(Util::bstrToString(Name)); });
}

HRESULT CIndexFactory::AddStockID(int32_t StockID) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { stocks_.push_back(StockID); });
}

HRESULT CIndexFactory::AddDate(int32_t Date) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { dates_.push_back(Date); });
}

HRESULT CIndexFactory::Calculate(IProgressEvent* Sink, int32_t Mode, int32_t A, int32_t B) {
  // Mode 2 selects calculateBatch with packed progress; every other Mode value goes to calculate
  // with plain progress.
  constexpr std::int32_t kRangeMode = 2;
  return run(Sink, Mode == kRangeMode, __LINE__, [&] {
    auto& engine = *engine_;
    const auto stockCount = static_cast<std::uint32_t>(stocks_.size());
    const auto dateCount = static_cast<std::uint32_t>(dates_.size());
    if (Mode == kRangeMode)
      engine.calculateBatch(addressOf(stocks_), stockCount, addressOf(dates_), dateCount, names_, Mode,
                            flushIntervalOf(A), B);
    else
      engine.calculate(addressOf(stocks_), stockCount, addressOf(dates_), dateCount, names_, Mode, flushIntervalOf(A),
                       B);
  });
}

HRESULT CIndexFactory::Get_IndexCache(QxIndexCache** Result) {
  if (!Result) return E_POINTER;
  *Result = automationAddress(engine_->get_IndexCache().get());
  return S_OK;
}

HRESULT CIndexFactory::Set_IndexCache(QxIndexCache* Cache) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // set_IndexCache answers the cache it replaced. That cache is flushed only when it differs
    // from the new one, so handing in the same cache again does not flush it.
    const IndexCacheHandle previous = engine_->set_IndexCache(indexCacheAt(Cache));
    if (previous && previous.get() != indexCacheAt(Cache)) flushPendingValues(*previous);
  });
}

HRESULT CIndexFactory::Prepare() {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // Does nothing when the engine has no indicator cache.
    if (engine_->get_IndexCache()) engine_->flushCaches();
  });
}

HRESULT CIndexFactory::Clear() {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    stocks_.clear();
    dates_.clear();
    names_.clear();
    // Only the lists and the queue are emptied; the cache, the reader and the extra quote cache
    // stay.
    engine_->clearSchedule();
  });
}

HRESULT CIndexFactory::Get_Value(const void** Entries, int32_t* Count) {
  if (!Entries || !Count) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    // A count of 0 answers a null address, so callers never read the items of an empty batch.
    const std::int32_t* items = engine_->get_BatchItems(&count);
    *Entries = count > 0 ? items : nullptr;
    *Count = static_cast<std::int32_t>(count);
  });
}

QxIndexCache* CIndexFactory::Get_Reader() { return automationAddress(reader_.get()); }

QxIndexCache* CIndexFactory::Set_Reader(QxIndexCache* Reader) {
  // The previous reader's address is answered, and the new one is used from the next run on.
  return automationAddress(reader_.exchange(indexCacheAt(Reader)).get());
}

QxEngineObject* CIndexFactory::Get_EngineObject() { return engineObjectAddress(engine_->get_ExtraQuoteCache().get()); }

QxEngineObject* CIndexFactory::Set_EngineObject(QxEngineObject* Obj) {
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return engineObjectAddress(engine_->set_ExtraQuoteCache(engineObjectAt(Obj)).get()); });
}

HRESULT CIndexFactory::CalculateRange(const char* PackName, int32_t StockID, int32_t EndDate, int32_t StartDate,
                                      VARIANT_BOOL Force) {
  // A null pack name becomes an empty string, and any VARIANT_BOOL other than VARIANT_FALSE
  // forces. With no sink, every event of this run does nothing.
  return run(nullptr, false, __LINE__,
             [&] { engine_->schedule(PackName ? PackName : "", StockID, EndDate, StartDate, Force != VARIANT_FALSE); });
}

HRESULT CIndexFactory::CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) {
  // The queued run always reports packed progress, with a source stock id.
  return run(Sink, true, __LINE__, [&] { engine_->runSchedule(flushIntervalOf(A), B); });
}

HRESULT CIndexFactory::Get_State(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = static_cast<std::int32_t>(engine_->get_ScheduledTaskCount());
  return S_OK;
}

IUnknown* makeIndexFactory(const CInternalQX50Plugin3& plugin) {
  // The ComPtr keeps a reference while the reader and cache are built, and detach hands that
  // reference to the caller.
  auto* object = new CIndexFactory;
  qxcom::ComPtr<Iqx2IndexFactory2> held(object);
  InterfaceHandle<DefaultIndexReader> reader = new DefaultIndexReader;
  reader->setDB(plugin.fdata211Database());
  InterfaceHandle<DefaultIndexCache> cache = new DefaultIndexCache;
  cache->set_IndexReader(reader);
  cache->load();
  // The loaded cache becomes the reader, not the engine's indicator cache; that one is made on the
  // first run.
  object->Set_Reader(automationAddress(static_cast<Vantix::IO::IIndexCache*>(cache.get())));
  return held.detach();
}

}  // namespace VKN::COM
