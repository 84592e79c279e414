// The four alive-spot indicators of the given stocks, computed by the
// calculator component over the quote enumerator as the calculation list
// asks for them.
#pragma once

#include "plugins/standin/un_Calculators.h"
#include "quote/com/COMIndexFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace pulse_test {

// What the calculator asks for: the quote module's index factory and the quotes.
inline TServiceLookup CalculatorServices(IQuoteEnum2* Quotes) {
  return [Quotes](const GUID& iid) -> qxcom::ComPtr<IUnknown> {
    if (iid == IID_Iqx2IndexFactory2)
      return qxcom::ComPtr<IUnknown>(static_cast<Iqx2IndexFactory2*>(new VKN::COM::CIndexFactory));
    if (iid == IID_IQuoteEnum2) return qxcom::ComPtr<IUnknown>(Quotes);
    return {};
  };
}

inline void CalculateAliveSpotIndicators(IQuoteEnum2* Quotes, const std::vector<int32_t>& Stocks) {
  TCalculator calculator(CalculatorServices(Quotes));
  for (int32_t id : Stocks) {
    ASSERT_EQ(S_OK, calculator.Reset());
    ASSERT_EQ(S_OK, calculator.Set_StockID(id));
    for (const char16_t* name : {u"VKN.INDEX.PAUSE", u"VKN.INDEX.MAR", u"VKN.INDEX.BPR", u"VKN.INDEX.SST"})
      ASSERT_EQ(S_OK, calculator.AddIndex(qxcom::WideString(name).get()));
    ASSERT_EQ(S_OK, calculator.Calculate());
  }
}

}  // namespace pulse_test
