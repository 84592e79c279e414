/*
 * Maps interface identifiers to the makers of this module's objects and creates one on request.
 * createFromTable walks the rows in order, takes the first row that answers the identifier, and
 * calls its maker with the plugin. An exception from a maker is reported and turned into an error
 * code. Iqx2IndexFactory and Iqx2IndexFactory2 both lead to makeIndexFactory.
 */
#include "quote/com/COMObjectFactory.h"

#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMCacheEnum.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMClassroomEnum.h"
#include "quote/com/COMCommonSession.h"
#include "quote/com/COMCostDistributionEnum.h"
#include "quote/com/COMDBUpgrader.h"
#include "quote/com/COMError.h"
#include "quote/com/COMFundEnum.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMPersonalValue.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMSectorObjects.h"
#include "quote/com/COMStockEnum.h"
#include "quote/com/COMStockQuoteObject.h"
#include "quote/com/COMUpdateClient.h"
#include "quote/com/COMUserInfoEnum.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

namespace {

// The source name that error reports from object creation carry.
constexpr const char* kSourceName = "COMQX2Plugin";

// Every identifier the module answers, with the maker of its object.
constexpr CFactoryRow kFactoryTable[] = {
    {{&IID_IQuoteEnum, &IID_IQuoteEnum2}, &makeQuoteEnum},
    {{&IID_ICommonSessionFactory, nullptr}, &makeCommonSessionFactory},
    {{&IID_IStockEnum, &IID_IStockEnum2}, &makeStockEnum},
    {{&IID_ISectorPackEnum, nullptr}, &makeSectorPackEnum},
    {{&IID_Iqx2PersonalValueEnum, nullptr}, &makePersonalValueEnum},
    {{&IID_Iqx2HomeworkEnum, nullptr}, &makeHomeworkEnum},
    {{&IID_Iqx2CourseEnum, nullptr}, &makeCourseEnum},
    {{&IID_Iqx2CostDistributionEnum, &IID_Iqx2CostDistributionEnum2}, &makeCostDistributionEnum},
    {{&IID_Iqx2CacheEnum, nullptr}, &makeCacheEnum},
    {{&IID_Iqx2UpdateClient, nullptr}, &makeUpdateClient},
    {{&IID_Iqx2FundEnum, nullptr}, &makeFundEnum},
    {{&IID_Iqx2FundStockEnum, nullptr}, &makeFundStockEnum},
    {{&IID_Iqx2FundNetValueEnum, nullptr}, &makeFundNetValueEnum},
    {{&IID_Iqx2CCTVDataEnum, nullptr}, &makeCCTVDataEnum},
    {{&IID_Iqx2UserInfoEnum, nullptr}, &makeUserInfoEnum},
    {{&IID_Iqx2StockQuoteObject, nullptr}, &makeStockQuoteObject},
    {{&IID_Iqx2IndexCache, nullptr}, &makeIndexCache},
    {{&IID_Iqx2IndexFactory, nullptr}, &makeIndexFactory},
    {{&IID_Iqx2IndexFactory2, nullptr}, &makeIndexFactory},
    {{&IID_Iqx2CacheFactory, nullptr}, &makeCacheFactory},
    {{&IID_Iqx2DBUpgrader, nullptr}, &makeDBUpgrader},
};

}  // namespace

std::span<const CFactoryRow> objectFactoryTable() { return kFactoryTable; }

HRESULT createFromTable(std::span<const CFactoryRow> table, const CInternalQX50Plugin3& plugin, REFIID iid,
                        void** out) noexcept {
  if (!out) return E_POINTER;
  for (const CFactoryRow& row : table) {
    if (!row.answers(iid)) continue;
    // A matching row without a maker answers E_NOTIMPL at once; later rows are not searched.
    if (!row.make) return E_NOTIMPL;
    try {
      *out = row.make(plugin);
      return S_OK;
    } catch (...) {
      return reportCurrentException(QX_COM_HERE(kSourceName));
    }
  }
  // No row answers the identifier, so the answer is E_FAIL and *out is left untouched.
  return E_FAIL;
}

}  // namespace VKN::COM
