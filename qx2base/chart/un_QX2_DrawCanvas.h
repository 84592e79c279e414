#pragma once

// Charts as stacks of rectangular layers. Every layer keeps its content in an
// off-screen picture that its painter renders only when its data or size
// changes; the target canvas is refreshed by copying the affected parts of the
// pictures onto it, bottom layer first. Layers are opaque: a copy replaces the
// pixels below, it never blends.
//
// The target canvas is a back buffer (a qxui::Canvas over a QImage) that the
// owning widget shows in its paint event: the canvas reports every area it
// copied through OnTargetPainted, and the owner asks its widget to repaint that
// area. PaintTo composes the layers onto any canvas (a paint event's) directly.
//
// Ownership: the canvas holds its layers, a layer holds its painter, and an
// attached painter holds the canvas and its layer. The owner breaks that cycle
// with ClearLayers (or RemoveLayer for each layer) before it lets the canvas go.

#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

#include "platform/ui/canvas.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class Tqx2DrawLayer;

class QX2BASE_API Tqx2DrawCanvas final : public TDispatchedObject<Tqx2DrawCanvas, Iqx2DrawCanvas> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2DrawCanvas> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2DrawCanvas, Iqx2DrawCanvas>(IID_Iqx2DrawCanvas)};

  // No target, empty bounds, background clNone.
  Tqx2DrawCanvas();
  // Bounds from the canvas's current clip rectangle.
  Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color);
  Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color, const Tqx2Bounds& Bounds);
  Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color, const TRect& Rect);
  ~Tqx2DrawCanvas() override;

  // Iqx2DrawCanvas
  qxcom::ComPtr<Iqx2DrawLayer> NewLayer(int32_t Index, Iqx2DrawLayerEvent* Event) override;
  void UpdateLayer(Iqx2DrawLayer* Layer, const Tqx2Bounds& Bounds) override;
  void GetLayerBackground(Iqx2DrawLayer* Layer, QImage& Bitmap) override;
  void PaintTo(qxui::Canvas* Canvas, const Tqx2Bounds& Bounds) override;
  Tqx2Bounds Get_CanvasBounds() override { return Bounds; }
  void Set_CanvasBounds(const Tqx2Bounds& Value) override;
  qxui::TColor Get_BackgroundColor() override { return BackgroundColor; }
  void Set_BackgroundColor(qxui::TColor Value) override;
  qxui::Canvas* Get_DrawCanvas() override { return DrawCanvas; }
  void Set_DrawCanvas(qxui::Canvas* Value) override;
  void InitDrawCanvas(qxui::Canvas* Canvas, const Tqx2Bounds& Bounds, qxui::TColor Color) override;
  void ClearLayers() override;
  void RemoveLayer(Iqx2DrawLayer* Layer) override;

  // Called with every area copied onto the target canvas (not for PaintTo),
  // so that the widget showing the target can repaint that area.
  std::function<void(const Tqx2Bounds& Area)> OnTargetPainted;

  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate() {
    if (UpdateCount > 0) --UpdateCount;
  }
  int32_t GetLayerCount() const { return int32_t(Layers.size()); }
  // The layer at Index, or null outside 0 .. Count - 1.
  Tqx2DrawLayer* GetLayerObject(int32_t Index) const;
  // Renumbers the layers from From up to the top.
  void RebuildIndex(int32_t From);
  // Copies the part within Bounds of every visible layer From .. To onto the target.
  void InternalDrawLayer(int32_t From, int32_t To, const Tqx2Bounds& Bounds);

  // Called by the layers.
  void LayerBoundsChanged(Tqx2DrawLayer* Layer, const Tqx2Bounds& OldBounds);
  void LayerVisibilityChanged(Tqx2DrawLayer* Layer);

 private:
  Tqx2DrawLayer* find(Iqx2DrawLayer* Layer) const;
  void paintTarget(int32_t From, int32_t To, const Tqx2Bounds& Bounds);
  void notifyPainters(void (Iqx2DrawLayerEvent::*Notice)(Iqx2DrawCanvas*));
  void detach(Tqx2DrawLayer& Layer);

  alignas(4) Tqx2Bounds Bounds{};  // the record is packed: keep its fields aligned
  std::vector<qxcom::ComPtr<Tqx2DrawLayer>> Layers;
  int32_t UpdateCount = 0;
  qxui::Canvas* DrawCanvas = nullptr;
  qxui::TColor BackgroundColor = qxui::clNone;
};

class QX2BASE_API Tqx2DrawLayer final : public TDispatchedObject<Tqx2DrawLayer, Iqx2DrawLayer> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2DrawLayer> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2DrawLayer, Iqx2DrawLayer>(IID_Iqx2DrawLayer)};

  Tqx2DrawLayer(Tqx2DrawCanvas* Owner, Iqx2DrawLayerEvent* Event);

  // Iqx2DrawLayer
  Tqx2Bounds Get_Bounds() override { return Bounds; }
  void Set_Bounds(const Tqx2Bounds& Value) override;
  qxcom::ComPtr<Iqx2DrawCanvas> Get_OwnerCanavs() override;
  qxcom::ComPtr<Iqx2DrawLayerEvent> Get_LayerEvent() override { return LayerEvent; }
  int32_t Get_LayerIndex() override { return LayerIndex; }
  QImage* Get_LayerPicture() override;
  void Set_LayerPicture(const QImage& /*Value*/) override {}
  bool Get_LayerVisible() override { return LayerVisible; }
  void Set_LayerVisible(bool Value) override;
  qxui::Canvas* Get_LayerCanvas() override;
  qxui::TColor Get_TransparentColor() override { return qxui::clNone; }
  void Set_TransparentColor(qxui::TColor /*Value*/) override {}

 private:
  friend class Tqx2DrawCanvas;

  alignas(4) Tqx2Bounds Bounds{};  // the record is packed: keep its fields aligned
  Tqx2DrawCanvas* OwnerCanvas;     // not counted; null once removed
  qxcom::ComPtr<Iqx2DrawLayerEvent> LayerEvent;
  int32_t LayerIndex = 0;
  bool LayerVisible = true;
  alignas(4) Tqx2Bounds UpdateBounds{};  // still to be copied in the running update pass
};

// The base of every layer painter: keeps a picture the size of its layer and
// copies it onto the target. Subclasses render their content in
// InternalDrawOnLayer and call DoUpdateLayer when their data changes.
class QX2BASE_API Tqx2baseDrawLayerEvent : public TDispatchedObject<Tqx2baseDrawLayerEvent, Iqx2DrawLayerEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2baseDrawLayerEvent> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2baseDrawLayerEvent, Iqx2DrawLayerEvent>(IID_Iqx2DrawLayerEvent)};

  Tqx2baseDrawLayerEvent();
  ~Tqx2baseDrawLayerEvent() override;

  // Iqx2DrawLayerEvent
  void DoAttachToLayer(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) override;
  void DoDetatch() override;
  // A target of another device pixel ratio: the picture is made again at
  // that ratio and rendered.
  void DoDrawCanvasChanged(Iqx2DrawCanvas* Canvas) override;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* /*Canvas*/) override {}
  void DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) override;
  void DoLowerLayerChanged(Iqx2DrawLayer* /*Layer*/, const Tqx2Bounds& /*Bounds*/) override {}
  void DoUpdateLayer() override;
  qxcom::ComPtr<Iqx2DrawCanvas> GetAttachedDrawCanvas() override { return AttachedCanvas; }
  qxcom::ComPtr<Iqx2DrawLayer> GetAttachedDrawLayer() override { return AttachedLayer; }
  qxcom::ComPtr<IUnknown> GetUserData() override { return UserData; }
  void SetUserData(IUnknown* Value) override { UserData = qxcom::ComPtr<IUnknown>(Value); }
  void DoDrawLayer(qxui::Canvas* Target, const Tqx2Bounds& Bounds) override;
  // Null while there is no picture or it has no pixels.
  qxui::Canvas* GetInternalCanvas() override { return PicCanvas.get(); }
  QImage* GetInternalLayerPic() override { return HasPicture ? &InternalLayerPic : nullptr; }
  // The picture's area in the layer's own logical pixels (the picture has
  // as many device pixels per logical one as the target).
  QRect PictureRect() const { return QRect(QPoint(), PictureSize); }

 protected:
  // Renders the content into the picture; the base fills it with the
  // canvas's background colour.
  virtual void InternalDrawOnLayer();
  // Creates the picture when missing and gives it the layer's size.
  virtual void PrepareInternalPic();

  // The attached layer's bounds (empty while detached).
  Tqx2Bounds layerBounds() const;
  // Device pixels per logical pixel of the canvas's target (1 without one).
  qreal targetRatio() const;
  // Fills the whole picture with a colour (solid brush, pen of the same colour).
  void fillPicture(qxui::TColor Color);
  qxui::TColor backgroundColor() const;

 private:
  qxcom::ComPtr<Iqx2DrawCanvas> AttachedCanvas;
  qxcom::ComPtr<Iqx2DrawLayer> AttachedLayer;
  qxcom::ComPtr<IUnknown> UserData;
  QImage InternalLayerPic;
  QSize PictureSize;  // logical
  bool HasPicture = false;
  std::unique_ptr<qxui::Canvas> PicCanvas;  // paints on InternalLayerPic
};
