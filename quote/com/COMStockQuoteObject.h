// Walks the day-quote chunks of the quote data file (datapath + "bdata.bin")
// and offers every record to a sink the caller implements, and reads the
// process's walk statistics.
//
// The sink sees each record as its key's and its value's first eight bytes
// (two 32-bit halves each, little-endian, zero-filled when shorter) and the
// value's length. A sink that sets the flag ends the walk after that
// record; the result halves are not used: the walk never rewrites a stored
// record on a sink's behalf.
#pragma once

#include <memory>

#include "quote/chunk/ChunkObject.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMStockQuoteObject final
    : public CQX50Object<CCOMStockQuoteObject, Iqx2StockQuoteObject, IID_Iqx2StockQuoteObject>,
      public CInternalContextClient {
 public:
  // Takes the process's chunk-object enumerator.
  CCOMStockQuoteObject();

  // Keeps what the object answers for Iqx2DBObjectCallBack (nothing when it
  // answers nothing), releasing the previous sink.
  HRESULT Set_Callback(Iqx2DBObjectCallBack* Sink) override;
  // One walk over the stored day-quote chunks; without a sink it only counts.
  HRESULT Open() override;
  // The walk statistics of the process: entries visited, bytes visited,
  // milliseconds spent, entries rewritten, bytes rewritten, and a spare
  // word that stays 0.
  HRESULT Read(int32_t* V1, int32_t* V2, int32_t* V3, int32_t* V4, int32_t* V5, int32_t* V6) override;

 private:
  std::unique_ptr<VKNChunk::CChunkObjectEnumFactory::Instance> walks_;
  qxcom::ComPtr<Iqx2DBObjectCallBack> sink_;
};

// The factory's maker.
IUnknown* makeStockQuoteObject(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
