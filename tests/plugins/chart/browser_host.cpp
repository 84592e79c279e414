/*
 * Implements the chart plug-in test host's helpers. It registers the quote module's objects as
 * makers on a TestHost, and provides a cache factory whose quote caches wait at a load gate. It
 * also writes a compressed institution-forecast series into a chunk store, and binds the test
 * program's plug-in object to the host for as long as a binding lives.
 */
#include "tests/plugins/chart/browser_host.h"

#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStockEnum.h"
#include "quote/pub/ChunkDataType.h"

#include <zlib.h>
#include <stdexcept>

namespace chart_test {

// Each maker builds a new object per request, so two queries for one identifier get distinct
// objects. The two quote-enumerator identifiers are both answered by CQuoteEnum1_2.
void AnswerWithQuoteModule(TestHost& host) {
  using qxcom::ComPtr;
  host.Answer(IID_IQuoteEnum2, [] { return ComPtr<IUnknown>(new VKN::COM::CQuoteEnum1_2()); });
  host.Answer(IID_IQuoteEnum, [] { return ComPtr<IUnknown>(new VKN::COM::CQuoteEnum1_2()); });
  host.Answer(IID_IStockEnum2, [] { return ComPtr<IUnknown>(new VKN::COM::CStockEnum1_2()); });
  host.Answer(IID_Iqx2CacheFactory, [] { return ComPtr<IUnknown>(new VKN::COM::CCOMCacheFactory()); });
  host.Answer(IID_Iqx2IndexCache, [] { return ComPtr<IUnknown>(new VKN::COM::CIndexCache()); });
  // The cast takes the Iqx2IndexFactory base as the path from the new object to IUnknown.
  host.Answer(IID_Iqx2IndexFactory,
              [] { return ComPtr<IUnknown>(static_cast<Iqx2IndexFactory*>(new VKN::COM::CIndexFactory())); });
}

GatedCacheFactory::GatedCacheFactory(qxtest::LoadGate& Gate) : Gate(Gate), Module(new VKN::COM::CCOMCacheFactory()) {}

QxQuoteCache* GatedCacheFactory::CreateQuoteCache(const char* ShareName, const char* Database) {
  // Only quote caches wait at the gate; index caches and shared quote caches go straight to the
  // module's factory.
  Gate.Pass();
  return Module->CreateQuoteCache(ShareName, Database);
}

QxIndexCache* GatedCacheFactory::CreateIndexCache(const char* ShareName, const char* Database) {
  return Module->CreateIndexCache(ShareName, Database);
}

QxIndexCache* GatedCacheFactory::CreateSharedQuoteCache(const char* ShareName, const char* Database) {
  return Module->CreateSharedQuoteCache(ShareName, Database);
}

// Every record is four 32-bit words: date, bullish, bearish, and 100 - bullish - bearish. A day
// {d, 60, 25} is therefore stored as d, 60, 25, 15. The first record carries kSeriesKey with 50
// and 30, leaving 20.
void StoreForecastSeries(const char* File, const std::vector<std::array<int32_t, 3>>& Days) {
  VKN::ChunkDataType::ByteArray plain;
  const auto put = [&](int32_t Date, int32_t Bull, int32_t Bear) {
    for (int32_t word : {Date, Bull, Bear, 100 - Bull - Bear}) VKN::ChunkDataType::appendInt32(plain, word);
  };
  put(VKN::COM::CCOMCCTVDataEnum::kSeriesKey, 50, 30);
  for (const auto& [date, bull, bear] : Days) put(date, bull, bear);
  // compressBound gives the largest output compress2 can produce at this input size. size comes
  // back as the actual compressed length, the buffer is trimmed to it, and a failed compression
  // throws before anything is stored.
  VKN::ChunkDataType::ByteArray packed(compressBound(uLong(plain.size())));
  uLongf size = uLongf(packed.size());
  if (compress2(packed.data(), &size, plain.data(), uLong(plain.size()), 6) != Z_OK)
    throw std::runtime_error("the forecast series does not compress");
  packed.resize(size);
  VKN::Util::Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store(new VKN::VKNChunk::CCCTVQuoteChunkEnum(File));
  // The whole compressed series goes into the store as a single record.
  store->insertOne(1, packed);
}

PluginBinding::PluginBinding(TestHost* host) {
  IUnknown* answer = nullptr;
  // An empty PluginID in the init data selects IID_Iqx2Plugin2, otherwise IID_Iqx2Plugin3. Either
  // answer is held as Iqx2Plugin2, and attach takes over the reference the query handed out.
  const GUID iid = PluginInitData().PluginID.empty() ? IID_Iqx2Plugin2 : IID_Iqx2Plugin3;
  qxcom::check(VKNQueryInterface(iid, &answer));
  Plugin = qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer));
  qxcom::check(Plugin->Initialize(host));
}

// Finalize runs while the binding still holds the plug-in; the reference is dropped only after it.
PluginBinding::~PluginBinding() {
  Plugin->Finalize();
  Plugin.reset();
}

}  // namespace chart_test
