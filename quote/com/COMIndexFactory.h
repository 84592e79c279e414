// The indicator calculation object: plug-ins have indicator packs computed
// by the stock data library's indicator engine, either as a batch over
// collected pack names, stock ids and trade dates (Calculate) or as queued
// requests per pack and stock (CalculateRange, then CalculateAll). The
// values land in the engine's indicator cache, usually the one an indicator
// cache object shares with it.
//
// Progress of a run reaches the caller's IProgressEvent as a position and a
// total: the position of the unit about to start (0 for the first) and the
// number of units (dates, stocks or source stocks, as the run goes). In the
// runs over source stocks the first text is the id of the stock about to be
// read, in decimal; otherwise both texts are empty. A sink whose
// Get_Canceled answers anything but 0 stops the run.
//
// A failed run answers E_UNEXPECTED with the engine's message (source
// file, line and text) or "未知错误" in the error information, without an
// error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/com/QX50Object.h"
#include "quote/vantix/index/IndexEngineInterfaces.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

// Forwards the engine's events of one run to the caller's sink; without a
// sink every event does nothing.
class CEventSink : public virtual Vantix::Index::ICalculateEvent, public virtual Vantix::IUnknownImpl<CEventSink> {
 public:
  // `packedProgress`: the run reports its progress as (units << 16 |
  // position) with a source id beside it, instead of (position, units).
  void hold(IProgressEvent* sink, bool packedProgress);
  void release() { sink_.reset(); }

  void onStart(std::int32_t* stop) override;
  void onProgress(std::int32_t done, std::int32_t total, std::int32_t* stop) override;
  void onEnd() override;
  void onStopped() override;
  bool isStopRequested() override;

 private:
  bool canceled() const;

  qxcom::ComPtr<IProgressEvent> sink_;
  bool packedProgress_ = false;
};

// Answers Iqx2IndexFactory (whose operations open its vtable) and IUnknown
// only, also when it was asked for as Iqx2IndexFactory2.
class CIndexFactory final : public CQX50Object<CIndexFactory, Iqx2IndexFactory2, IID_Iqx2IndexFactory> {
 public:
  using IndexCacheHandle = Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache>;

  CIndexFactory();
  // Values the engine's cache still holds pending are written first.
  ~CIndexFactory() override;

  HRESULT AddIndexName(BSTR Name) override;
  HRESULT AddStockID(int32_t StockID) override;
  HRESULT AddDate(int32_t Date) override;
  // Mode 0 or 1: the engine's day calculation (dates or stocks outer);
  // 2: its range calculation. A: flush every A-th unit (0 never); B: the
  // quote read-ahead (batch size).
  HRESULT Calculate(IProgressEvent* Sink, int32_t Mode, int32_t A, int32_t B) override;
  HRESULT Get_IndexCache(QxIndexCache** Result) override;
  HRESULT Set_IndexCache(QxIndexCache* Cache) override;
  // Writes and empties the engine's indicator cache, then empties its quote
  // cache.
  HRESULT Prepare() override;
  // Empties the three lists and the engine's queue.
  HRESULT Clear() override;
  HRESULT Get_Value(const void** Entries, int32_t* Count) override;
  QxIndexCache* Get_Reader() override;
  QxIndexCache* Set_Reader(QxIndexCache* Reader) override;
  // The engine's extra quote cache.
  QxEngineObject* Get_EngineObject() override;
  QxEngineObject* Set_EngineObject(QxEngineObject* Obj) override;
  // Queues pack x stock up to EndDate from StartDate (below 1: from where
  // the cache's values end).
  HRESULT CalculateRange(const char* PackName, int32_t StockID, int32_t EndDate, int32_t StartDate,
                         VARIANT_BOOL Force) override;
  HRESULT CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) override;
  HRESULT Get_State(int32_t* Result) override;

 private:
  // Gives the engine the default indicator cache when it has none.
  void ensureIndexCache();
  // Runs `work` with the sink held and the engine's handler and reader
  // set; every failure is reported and answers E_UNEXPECTED.
  template <class Work>
  HRESULT run(IProgressEvent* sink, bool packedProgress, int line, Work&& work);

  Vantix::Util::InterfaceHandle<Vantix::Index::IIndexFactory> engine_;
  IndexCacheHandle reader_;
  std::vector<std::int32_t> stocks_;
  std::vector<std::int32_t> dates_;
  std::vector<std::string> names_;
  Vantix::Util::InterfaceHandle<CEventSink> events_;
};

// The factory's maker: the reader is a loaded indicator cache over the
// fdata211 database, with no writer and no quote cache.
IUnknown* makeIndexFactory(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
