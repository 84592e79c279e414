// The straight line: the drawing, its creator (used while drawings are read)
// and the tool "直线" that turns a left-button drag into a line.
#pragma once

#include "plugins/chart/un_UserDrawDefaultImpl.h"

// {6717D5C5-573F-4751-A702-5C7B9A841828}
inline constexpr GUID CLSID_qx2UILineItemCreator = qxcom::makeGuid("{6717D5C5-573F-4751-A702-5C7B9A841828}");

// The line's pen as drawn: stored values outside the ranges the editor offers
// fall back to the defaults (width 1, style solid), the colour keeps its low
// 24 bits.
struct TLinePen {
  qxui::TColor Color;
  int32_t Width;
  int32_t Style;
};

class Tqx2UILineItem final : public Tqx2UIItem {
 public:
  Tqx2UILineItem();

  bool HitTest(const QPoint& Point) override;
  GUID GetCreatorID() override { return CLSID_qx2UILineItemCreator; }
  // After the base's data: colour, width and style as tagged integers.
  void SaveToWriter(Iqx2Writer* Writer) override;
  void LoadFromReader(Iqx2Reader* Reader) override;
  bool IsComplete() override { return Points.size() > 1; }

  // The line needs its points for these.
  RPointF GetFirstPoint() const { return Points.front(); }
  RPointF GetLastPoint() const { return Points.back(); }
  // Moves an end when the point differs and the host can place it.
  void SetFirstPoint(const RPointF& Point) { moveEnd(Points.front(), Point); }
  void SetLastPoint(const RPointF& Point) { moveEnd(Points.back(), Point); }

  TLinePen Pen();
  Iqx2Attribute& ColorAttr() { return *Color; }
  Iqx2Attribute& WidthAttr() { return *Width; }
  Iqx2Attribute& StyleAttr() { return *Style; }

 protected:
  void CalcRect() override;
  void AdjustBounds(TRect& Rect) override;
  void Draw(qxui::Canvas& Canvas, const TRect& Clip) override;
  bool CanAddPoint(double X, double Y) override;
  void BeforeAddPoint(const RPointF& Point) override;
  void AfterAddPoint(const RPointF& Point) override;

 private:
  // The pixels of the two ends; false without two points or where the host cannot place one.
  bool screenEnds(QPoint& P1, QPoint& P2);
  void moveEnd(RPointF& End, const RPointF& Point);

  qxcom::ComPtr<Iqx2Attribute> Color, Width, Style;
};

class Tqx2UILineItemCreator final : public TDispatchedObject<Tqx2UILineItemCreator, Iqx2UIItemCreator> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2UILineItemCreator> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2UILineItemCreator, Iqx2UIItemCreator>(IID_Iqx2UIItemCreator)};

  // A new line for the line's identifier, none for any other.
  qxcom::ComPtr<Iqx2UIItem> CreateItem(const GUID& Identifier) override;
};

class Tqx2UILinePainter final : public Tqx2UIPainter {
 public:
  Tqx2UILinePainter();

  // With the Shift key the line is straightened: horizontal when the mouse is
  // farther from the first point across than up or down, else vertical.
  void MouseMove(int32_t Shift, double X, double Y) override;

 protected:
  qxcom::ComPtr<Tqx2UIItem> CreateItem() override;

 private:
  qxcom::ComPtr<Iqx2Attribute> Color, Width, Style;
};

// Adds the three line attributes "颜色", "线宽", "线型" with their defaults.
void AddLineAttributes(Tqx2AttributeManager& Attributes, qxcom::ComPtr<Iqx2Attribute>& Color,
                       qxcom::ComPtr<Iqx2Attribute>& Width, qxcom::ComPtr<Iqx2Attribute>& Style);
