#pragma once

// The Shanghai composite index under the stock's chart: the index's candles on
// the stock's visible dates, on a linear scale with growth lines, read through
// a quote enumerator of its own.

#include "plugins/chart/un_KlineIndexPanes.h"

// The index's candles of the visible dates for the candle drawing; a date the
// index has no record of gives Date -1.
class TSZZSKlineDrawItemQuoteHelper final : public TDispatchedObject<TSZZSKlineDrawItemQuoteHelper, Iqx2KlineDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TSZZSKlineDrawItemQuoteHelper> interfaceTable[] = {
      qxcom::interfaceEntry<TSZZSKlineDrawItemQuoteHelper, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum)};

  TSZZSKlineDrawItemQuoteHelper(IQuoteEnum2& Quotes, Iqx2DateServer& Dates, float Min, float Max)
      : Quotes(Quotes), Dates(Dates), Min(Min), Max(Max) {}

  // The date server's range count.
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;

 private:
  IQuoteEnum2& Quotes;
  Iqx2DateServer& Dates;
  float Min, Max;
};

// The record of Date in the index's quotes, -1 when the index has none.
int32_t IndexRecordOfDate(IQuoteEnum2& Quotes, int32_t Date);

class TSZZSKlineDrawItem final : public TIndexItem {
 public:
  static constexpr int32_t kIndexID = 0x1054001;

  TSZZSKlineDrawItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas,
                     std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum);

  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override { return QStringLiteral("上证指数 1A0001"); }
  // Reads the index's records into the load through a new enumerator (the
  // one the window shows stays untouched until the load is handed over);
  // raises the component error when the host gives no quote enumerator.
  void LoadData(TKlineStockData& Load) override;
  // The value text's pieces for index record Record.
  TTextPieces ValuePieces(int32_t Record) const;

 private:
  void drawGrowthLines(qxui::Canvas& Canvas, const QRect& Plot, float Lowest, float Highest);

  std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum;
};
