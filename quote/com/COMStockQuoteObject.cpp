/*
 * Runs a walk over the B-tree quote data file and hands each record to a caller's sink.
 * Set_Callback stores the sink. Open builds a thunk chunk object around it and lets the process's
 * chunk-object enumerator open the file and traverse it. Read copies that enumerator's counters.
 * The thunk reduces each record to four 32-bit halves and the value's length before calling the
 * sink.
 */
#include "quote/com/COMStockQuoteObject.h"

#include <algorithm>
#include <cstring>

#include "quote/com/COMHandOut.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CCOMStockQuoteObject";
constexpr const char* kQuoteDataFile = "bdata.bin";

struct Halves {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};

Halves firstEightBytes(const Dbt& data) {
  std::uint8_t bytes[8] = {};
  // At most eight bytes are copied and the rest stay zero. A three-byte key 01 02 03 gives low
  // 0x00030201 and high 0.
  std::memcpy(bytes, data.get_data(), std::min<std::size_t>(data.get_size(), sizeof bytes));
  // Bytes are assembled least significant first, so the halves read the same on any host byte
  // order.
  auto word = [&](int at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  };
  return {word(0), word(4)};
}

// The chunk object of the day-quote database whose walk calls the sink.
class CDBObjectCallbackThunk final : public VKNChunk::CChunkObject {
 public:
  explicit CDBObjectCallbackThunk(Iqx2DBObjectCallBack* sink) : CChunkObject(VKNChunk::ByteArray(4, 0)), sink_(sink) {}

  std::string databaseName() const override { return "stockquote"; }

  int onTraverse(const Dbt& key, const Dbt& value, int* continueWalk, int* /*rewrite*/,
                 VKNChunk::ByteArray& /*replacement*/) override {
    const Halves first = firstEightBytes(key);
    const Halves second = firstEightBytes(value);
    int32_t flag = 0;
    uint32_t resultLow = 0;
    uint32_t resultHigh = 0;
    qxcom::check(sink_->OnObject(first.low, first.high, second.low, second.high, &flag, &resultLow, &resultHigh,
                                 static_cast<int32_t>(value.get_size())));
    // Any non-zero flag stops the walk after this record. The result halves and the rewrite
    // outputs are left untouched.
    if (flag != 0) *continueWalk = 0;
    return 0;
  }

 private:
  Iqx2DBObjectCallBack* sink_;
};

}  // namespace

CCOMStockQuoteObject::CCOMStockQuoteObject() : walks_(VKNChunk::CChunkObjectEnumFactory::getInstance()) {}

HRESULT CCOMStockQuoteObject::Set_Callback(Iqx2DBObjectCallBack* Sink) {
  qxcom::ComPtr<Iqx2DBObjectCallBack> answered;
  // A failed query leaves answered empty, so the old sink is released either way.
  if (Sink) Sink->QueryInterface(IID_Iqx2DBObjectCallBack, reinterpret_cast<void**>(answered.put()));
  sink_ = std::move(answered);
  return S_OK;
}

HRESULT CCOMStockQuoteObject::Open() {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    if (!walks_) VKN_THROW(Util::CVKNException, "no chunk-object enumerator");
    CDBObjectCallbackThunk walk(sink_.get());
    walk.setOwner((*walks_)->openEnum(walk, getValue("datapath") + kQuoteDataFile, DB_BTREE));
    walk.traverse(static_cast<bool>(sink_));  // the database closes with the walk
  });
}

HRESULT CCOMStockQuoteObject::Read(int32_t* V1, int32_t* V2, int32_t* V3, int32_t* V4, int32_t* V5, int32_t* V6) {
  // All six outputs are checked before anything is written, so a call with one null pointer
  // changes none of them.
  if (!V1 || !V2 || !V3 || !V4 || !V5 || !V6) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    if (!walks_) VKN_THROW(Util::CVKNException, "no chunk-object enumerator");
    const auto counters = (*walks_)->counters();
    *V1 = counters[VKNChunk::kEntriesVisited];
    *V2 = counters[VKNChunk::kBytesVisited];
    *V3 = counters[VKNChunk::kMillisecondsSpent];
    *V4 = counters[VKNChunk::kEntriesRewritten];
    *V5 = counters[VKNChunk::kBytesRewritten];
    *V6 = counters[VKNChunk::kUnusedCounter];
  });
}

IUnknown* makeStockQuoteObject(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2StockQuoteObject>(new CCOMStockQuoteObject(), plugin);
}

}  // namespace VKN::COM
