// Numbers with the units 万 and 亿, the two logarithms and variant arrays.
#include "qxPublic/un_qxPublicTemp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FormatWithUnits, Table) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    int32_t level;
    int32_t decimals;
    double value;
    const char16_t* text;
  } cases[] = {
      {0, 0, 1234.5, u"1234.5"},
      {0, 0, 56.789, u"56.79"},
      {0, 0, 100, u"100.00"},
      {0, 0, 100.04, u"100.0"},
      {0, 0, 50000, u"5.00万"},
      {0, 0, 123456789, u"1.23亿"},
      {0, 0, 10000, u"10000.0"},
      {0, 0, 10000.5, u"1.00万"},
      {0, 0, -20000, u"-2.00万"},
      {0, 0, 0, u"0.00"},
      {0, 0, -0.0, u"0.00"},
      {0, 0, 1.5e12, u"1.50万亿"},
      {1, 0, 35.1, u"35.10万"},
      {2, 0, 8, u"8.00亿"},
      {3, 0, 8, u"8.00万亿"},
      {4, 0, 8, u"8.00亿亿"},
      {0, 3, 1234.5678, u"1234.568"},
      {0, 1, 7.26e8, u"7.3亿"},
      {0, 0, inf, u"--"},
      {0, 0, -inf, u"--"},
      {0, 2, std::nan(""), u"--"},
  };
  // The failure message adds the value and level, because several rows share the same text.
  for (const auto& c : cases)
    EXPECT_EQ(FormatWithUnits(c.level, c.decimals, c.value), c.text) << c.value << " level " << c.level;
}

TEST(PublicConstants, NearestDoublesOfTheLogarithms) {
  // The tolerances allow a few units in the last place: near 0.095 a double's spacing is about
  // 1.4e-17, and near 0.87 it is about 1.1e-16.
  EXPECT_NEAR(LnOf1_1, std::log(1.1), 1e-16);
  EXPECT_NEAR(NegLnOf0_42, -std::log(0.42), 1e-15);
}

TEST(VarArrayToList, ElementsOfAnArrayAndNothingElse) {
  std::vector<int32_t> list = {9};
  VARIANT values{};
  // A zero-filled VARIANT is VT_EMPTY. It yields 0 and still empties the list that held 9.
  EXPECT_EQ(VarArrayToList(values, list), 0);
  EXPECT_TRUE(list.empty());
  values.vt = VT_ARRAY | VT_I4;
  values.parray = qxcom::makeIntArray(std::vector<int32_t>{});
  EXPECT_EQ(VarArrayToList(values, list), 0);
  // VariantClear frees the SAFEARRAY because vt includes VT_ARRAY, so values can be reused for the
  // next array.
  VariantClear(&values);
  values.vt = VT_ARRAY | VT_I4;
  values.parray = qxcom::makeIntArray(std::vector<int32_t>{3, -1, 20240105});
  EXPECT_EQ(VarArrayToList(values, list), 3);
  EXPECT_EQ(list, (std::vector<int32_t>{3, -1, 20240105}));
  VariantClear(&values);
}

}  // namespace
