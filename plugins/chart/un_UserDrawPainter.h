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

// The line answers Iqx2UILineItem beside what every drawing answers.
class Tqx2UILineItem final : public Tqx2UIItem, public Iqx2UILineItem {
 public:
  Tqx2UILineItem();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint32_t AddRef() override { return Tqx2UIItem::AddRef(); }
  uint32_t Release() override { return Tqx2UIItem::Release(); }
  // Iqx2UIItem, as every drawing has it.
  qxcom::ComPtr<Iqx2UIManager> GetManager() override { return Tqx2UIItem::GetManager(); }
  void SetManager(Iqx2UIManager* Value) override { Tqx2UIItem::SetManager(Value); }
  bool GetSelected() override { return Tqx2UIItem::GetSelected(); }
  void SetSelected(bool Selected) override { Tqx2UIItem::SetSelected(Selected); }
  int32_t Reserved() override { return Tqx2UIItem::Reserved(); }
  qxcom::ComPtr<Iqx2AttributeManager> GetAttributes() override { return Tqx2UIItem::GetAttributes(); }
  void SaveToWriter(Iqx2Writer* Writer) override { Tqx2UIItem::SaveToWriter(Writer); }
  void LoadFromReader(Iqx2Reader* Reader) override { Tqx2UIItem::LoadFromReader(Reader); }

  bool HitTest(const QPoint& Point) override;
  GUID GetCreatorID() override { return CLSID_qx2UILineItemCreator; }
  bool IsComplete() override { return Points.size() > 1; }

  // Iqx2UILineItem. The line needs its points for these; an end moves when
  // the point differs and the host can place it.
  RPointF GetFirstPoint() override { return Points.front(); }
  RPointF GetLastPoint() override { return Points.back(); }
  void SetFirstPoint(const RPointF& Point) override { moveEnd(Points.front(), Point); }
  void SetLastPoint(const RPointF& Point) override { moveEnd(Points.back(), Point); }

  TLinePen Pen();
  Iqx2Attribute& ColorAttr() { return *Color; }
  Iqx2Attribute& WidthAttr() { return *Width; }
  Iqx2Attribute& StyleAttr() { return *Style; }

 protected:
  // After the base's data: colour, width and style as tagged integers.
  void SaveOwnData(Iqx2Writer& Writer) override;
  void LoadOwnData(Iqx2Reader& Reader) override;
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
