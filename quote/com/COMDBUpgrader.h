// The local-store upgrader: Berkeley DB dump text out of a database file and
// back into one, and the one repair of the quote store that the host's
// start-up runs each time.
//
// The repair: the stored day record of stock 600018 (id 0x101000C) on
// 26 October 2006 must carry state 5. When it is stored with another state,
// the callback is told, the record is stored again with state 5, the
// stock's indicator calculation is set back to the record's previous trade
// date, and two lines tell so on standard output. A store without that
// record, or with it repaired, is left alone and nothing is printed.
#pragma once

#include "quote/chunk/dbupgrader.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMDBUpgrader final : public CQX50Object<CCOMDBUpgrader, Iqx2DBUpgrader, IID_Iqx2DBUpgrader> {
 public:
  static constexpr std::int32_t kRepairStock = 0x101000C;
  static constexpr std::int32_t kRepairDate = 20061026;

  CCOMDBUpgrader() = default;

  // File names are taken as wide texts; the third arguments are not used.
  HRESULT DumpDatabase(BSTR Source, BSTR Dump, int32_t Unused) override;
  HRESULT LoadDatabase(BSTR Dump, BSTR Target, int32_t Unused) override;
  // Failures are reported as the thread's error information.
  void Upgrade(Iqx2DBUpgradeCallBack* Callback) override;

 private:
  VKNChunk::CDBUpgrader upgrader_;
};

// The factory's maker.
IUnknown* makeDBUpgrader(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
