// Hosts for the user drawings in the tests: a plain canvas whose values are
// its pixels, and a K-line pane that maps trade dates and prices to its
// axes and passes the mouse to a drawing manager as the K-line window does.
#pragma once

#include "plugins/chart/un_UserDrawDefaultImpl.h"
#include "qx2base/chart/kline_pane.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"

#include <QImage>
#include <memory>

// Value (X, Y) is the pixel (X, Y), rounded; every pixel and value is on the axes.
class PixelHost final : public TDispatchedObject<PixelHost, Iqx2UIHost> {
 public:
  static constexpr qxcom::InterfaceEntry<PixelHost> interfaceTable[] = {
      qxcom::interfaceEntry<PixelHost, Iqx2UIHost>(IID_Iqx2UIHost)};

  PixelHost(int Width, int Height);
  ~PixelHost() override;

  qxcom::ComPtr<Iqx2DrawCanvas> GetDrawCanvas() override { return Layers; }
  bool ValueToPoint(const RPointF& Value, QPoint& Point) override;
  bool PointToValue(const QPoint& Point, RPointF& Value) override;

  // Repaints every layer onto the black image and answers it.
  const QImage& Render();
  Tqx2DrawCanvas& Canvas() { return *Layers; }

 private:
  QImage Image;
  std::unique_ptr<qxui::Canvas> Target;
  qxcom::ComPtr<Tqx2DrawCanvas> Layers;
};

class ChartValueMap;

// A K-line pane over generated daily quotes, every date visible, with a
// drawing manager holding the line tool as tool 0, made current.
class DrawingChart final : public KlinePane {
 public:
  DrawingChart(const std::vector<int32_t>& Dates, int Width, int Height);
  ~DrawingChart() override;

  TqxUIManager& Manager() { return *Drawings; }
  Iqx2UIHost& Host();
  // The pixel of a value point on the pane's axes.
  QPoint Pixel(double Date, double Price);
  QColor At(QPoint Point) const { return QColor::fromRgb(BackBuffer().pixel(Point)); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Calls Pass with the shift flags and the value under the mouse, when there is one.
  template <class F>
  void passOn(QMouseEvent& Event, F&& Pass);

  std::vector<int32_t> Dates;
  qxcom::ComPtr<FakeDateServer> Server;
  qxcom::ComPtr<FakeQuoteEnum> Quotes;
  qxcom::ComPtr<ChartValueMap> Map;
  qxcom::ComPtr<TqxUIManager> Drawings;
};
