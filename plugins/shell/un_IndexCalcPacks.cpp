// The board packs as the calculation reads them, from the board model.
#include "qxPublic/un_BoardPublic.h"
#include "plugins/shell/un_IndexCalculation.h"

void OpenSectorStores(IQuoteEnum2& Quotes) {
  Quotes.OpenCache("", "");
  Quotes.OpenCache(SystemPackID, "");
}

std::vector<TCalcPack> LoadCalcPacks(IQuoteEnum2& Quotes) {
  TSectorPacks packs;
  packs.LoadFromQuoteEnum(Quotes);
  std::vector<TCalcPack> loaded;
  for (int i = 0; i < packs.Count(); ++i) {
    const TSectorPackItem& item = *packs.Item(i);
    loaded.push_back({QString::fromStdU16String(item.Name), item.RootSector});
  }
  return loaded;
}
