// A stand-in for the alive-spot frame around its views: a day of generated
// spots (seeded, so every run paints the same map) with the scales and draw
// order the frame computes after a load, and records of what the views ask
// of the frame. With Build() it also holds the views, the capture area and
// the toolbar, laid out as the frame lays them out. And the synthetic mouse
// events the views are driven with.
#pragma once

#include "platform/ui/toolbar.h"
#include "plugins/pulse/un_AliveSpotCapture.h"
#include "plugins/pulse/un_AliveSpotToolbar.h"
#include "plugins/pulse/un_AliveSpotView.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <random>

namespace pulse_test {

// A mouse event at a point of the view; a move carries the button as held.
inline void Mouse(QWidget* View, QEvent::Type Type, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
  const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  QMouseEvent event(Type, QPointF(At), View->mapToGlobal(QPointF(At)), Button, held, Qt::NoModifier);
  QApplication::sendEvent(View, &event);
}

// A left-button drag from one point to another in one move.
inline void Drag(QWidget* View, QPoint From, QPoint To) {
  Mouse(View, QEvent::MouseButtonPress, From);
  Mouse(View, QEvent::MouseMove, To);
  Mouse(View, QEvent::MouseButtonRelease, To);
}

class SpotViewHost final : public TAliveSpotViewHost {
 public:
  // N spots of stocks 0x01010000 + i with data for Date; their BPR, SST and
  // MAR are spread like a market day's.
  explicit SpotViewHost(int N, int32_t Date = 20210402, uint32_t Seed = 7) : Date(Date) {
    std::mt19937 random(Seed);
    std::normal_distribution<double> bpr(1.5, 2.5), sst(90, 90), mar(0, 0.035);
    for (int i = 0; i < N; ++i) {
      const QString number = QString::number(600000 + i);
      TAliveSpotEx& spot = SpotSet.AddSpot(0x01010000 + i, number, 19990101, QStringLiteral("股票%1").arg(i));
      spot.Bpr = bpr(random);
      spot.Sst = int32_t(sst(random));
      spot.Mar = mar(random);
      spot.Mar1 = mar(random);
      spot.Bpr4 = bpr(random);
      spot.Sst4 = int32_t(sst(random));
      spot.ValueDate = Date;
      SpotSet.SetHasData(spot, true);
    }
    ApplyLoadedDay(SpotSet, Opt, ScaleSet);
    RebuildDrawOrder();
  }

  // The views, the capture area and the toolbar in one window: the map over
  // the time panel at the left, the space panel over the capture area at the
  // right.
  QWidget& Build(int Width = 1200, int Height = 760) {
    Window = std::make_unique<QWidget>();
    auto* outer = new QVBoxLayout(Window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new qxui::ToolBar(Window.get());
    outer->addWidget(bar);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    outer->addLayout(grid, 1);
    Area = new TAliveSpotCaptureArea(*this, Window.get());
    Map = new TAliveSpotMapView(*this, *Area, Window.get());
    Time = new TAliveSpotTimePanel(*this, *Area, Window.get());
    Space = new TAliveSpotSpacePanel(*this, *Area, Window.get());
    Toolbar = std::make_unique<TAliveSpotToolbar>(*this, *Area);
    Toolbar->Build(*bar);
    grid->addWidget(Map, 0, 0);
    grid->addWidget(Time, 1, 0);
    grid->addWidget(Space, 0, 1);
    grid->addWidget(Area, 1, 1);
    grid->setRowStretch(0, 7);
    grid->setRowStretch(1, 3);
    grid->setColumnStretch(0, 7);
    grid->setColumnStretch(1, 3);
    Window->resize(Width, Height);
    Window->show();
    return *Window;
  }

  TAliveSpots& Spots() override { return SpotSet; }
  const TAliveSpotOpt& Options() const override { return Opt; }
  const TAliveSpotScales& Scales() const override { return ScaleSet; }
  const TAliveSpots::TList& DrawList() const override { return Draw; }
  TAliveSpotEx* CurrentSpot() const override {
    TAliveSpotEx* spot = SpotSet.Current();
    return spot && spot->HasData ? spot : nullptr;
  }
  void SetCurrentSpot(TAliveSpotEx* Spot) override {
    SpotSet.SetCurrent(Spot);
    if (Area && Area->State().Any()) Area->FocusSpot(Spot);
  }
  TAliveSpotEx* SpotAt(QPoint Point) const override {
    for (auto it = Draw.rbegin(); it != Draw.rend(); ++it)
      if (HitAliveSpot(**it, Point)) return *it;
    return nullptr;
  }
  bool Loading() const override { return IsLoading; }
  int32_t ViewedDate() const override { return Date; }
  void StepDay(bool Forward) override { DaySteps.push_back(Forward ? +1 : -1); }
  void InvalidateViews(int) override {
    for (QWidget* view : {static_cast<QWidget*>(Map), static_cast<QWidget*>(Time), static_cast<QWidget*>(Space)})
      if (view) view->update();
  }
  void RebuildDrawOrder() override {
    Draw = ::RebuildDrawOrder(SpotSet, !Toolbar || Toolbar->HotSpotsOn(), Opt.HotCount, Boards);
    ++DrawOrderBuilds;
  }
  std::array<TAliveSpots::TList, 3>& BoardSlotLists() override { return Boards; }
  void ShowCaptureArea(bool Visible) override { CaptureAreaShown = Visible; }
  void TakeFocus() override { ++FocusTaken; }
  void WhitenViews() override {
    for (TCMPaint* view : {static_cast<TCMPaint*>(Map), static_cast<TCMPaint*>(Time), static_cast<TCMPaint*>(Space)})
      view->SetColor(qxui::clWhite);
  }

  int32_t Date;
  bool IsLoading = false;
  TAliveSpots SpotSet;
  TAliveSpotOpt Opt;
  TAliveSpotScales ScaleSet;
  TAliveSpots::TList Draw;
  std::array<TAliveSpots::TList, 3> Boards;

  std::vector<int> DaySteps;
  int DrawOrderBuilds = 0;
  int FocusTaken = 0;
  bool CaptureAreaShown = false;

  std::unique_ptr<QWidget> Window;
  TAliveSpotCaptureArea* Area = nullptr;
  TAliveSpotMapView* Map = nullptr;
  TAliveSpotTimePanel* Time = nullptr;
  TAliveSpotSpacePanel* Space = nullptr;
  std::unique_ptr<TAliveSpotToolbar> Toolbar;
};

}  // namespace pulse_test
