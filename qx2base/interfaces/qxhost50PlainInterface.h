// qxhost50PlainInterface: interfaces that only the Qt deliverables built on qx2base
// exchange (never the host or the quote module). They are reference counted like the
// others and list their operations in vtable order after IUnknown's three, but they
// pass native objects and return their results directly; a failure travels as an
// exception. Objects passed in are borrowed; an interface returned carries one
// reference (held by the ComPtr); a canvas or bitmap returned stays owned by the
// object that answers it.
//
// Native types: texts QString, bitmaps QImage, canvases qxui::Canvas (drawing with
// the pixel rules the views were written for), streams QIODevice, variants QVariant,
// colours qxui::TColor (0x00BBGGRR).
#pragma once

#include "platform/com/qxcom.h"
#include "platform/ui/color.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QImage>
#include <QString>
#include <QVariant>

#include <cstdint>

class QIODevice;

namespace qxui {
class Canvas;
class ImageList;
}  // namespace qxui

inline constexpr GUID IID_Iqx2DrawCanvas = qxcom::makeGuid("{9CE8345A-970D-474C-9593-706229CB51B2}");
inline constexpr GUID IID_Iqx2DrawLayer = qxcom::makeGuid("{691911FF-B46D-4B09-AEC6-FD0223FECE30}");
inline constexpr GUID IID_Iqx2DrawLayerEvent = qxcom::makeGuid("{4DE95D8B-4B5A-4D89-A857-DBE48EF756E6}");
inline constexpr GUID IID_Iqx2UserInfoFactory = qxcom::makeGuid("{67FD7252-0D7C-42F8-8AD0-77AC76CBC64C}");
inline constexpr GUID IID_IqxUserInfo = qxcom::makeGuid("{6D04134B-5B9A-4EBA-809F-7274246A5E18}");
inline constexpr GUID IID_IqxImageList = qxcom::makeGuid("{5A8B4064-4FB0-44BE-9C0C-D27D96123F02}");
inline constexpr GUID IID_Iqx2SimpleIndexCalculateDialog = qxcom::makeGuid("{98688CD4-CF39-41D5-A39E-BFF501154165}");

struct Iqx2DrawCanvas;
struct Iqx2DrawLayer;
struct Iqx2DrawLayerEvent;
struct IqxUserInfo;

// A stack of layers painted onto one target canvas.
struct Iqx2DrawCanvas : IUnknown {
  virtual qxcom::ComPtr<Iqx2DrawLayer> NewLayer(int32_t Index, Iqx2DrawLayerEvent* Event) = 0;
  virtual void UpdateLayer(Iqx2DrawLayer* Layer, const Tqx2Bounds& Bounds) = 0;
  virtual void GetLayerBackground(Iqx2DrawLayer* Layer, QImage& Bitmap) = 0;
  virtual void PaintTo(qxui::Canvas* Canvas, const Tqx2Bounds& Bounds) = 0;
  virtual Tqx2Bounds Get_CanvasBounds() = 0;
  virtual void Set_CanvasBounds(const Tqx2Bounds& Value) = 0;
  virtual qxui::TColor Get_BackgroundColor() = 0;
  virtual void Set_BackgroundColor(qxui::TColor Value) = 0;
  virtual qxui::Canvas* Get_DrawCanvas() = 0;
  virtual void Set_DrawCanvas(qxui::Canvas* Value) = 0;
  virtual void InitDrawCanvas(qxui::Canvas* Canvas, const Tqx2Bounds& Bounds, qxui::TColor Color) = 0;
  virtual void ClearLayers() = 0;
  virtual void RemoveLayer(Iqx2DrawLayer* Layer) = 0;
};

// One layer of a draw canvas.
struct Iqx2DrawLayer : IUnknown {
  virtual Tqx2Bounds Get_Bounds() = 0;
  virtual void Set_Bounds(const Tqx2Bounds& Value) = 0;
  virtual qxcom::ComPtr<Iqx2DrawCanvas> Get_OwnerCanavs() = 0;
  virtual qxcom::ComPtr<Iqx2DrawLayerEvent> Get_LayerEvent() = 0;
  virtual int32_t Get_LayerIndex() = 0;
  virtual QImage* Get_LayerPicture() = 0;
  virtual void Set_LayerPicture(const QImage& Value) = 0;
  virtual bool Get_LayerVisible() = 0;
  virtual void Set_LayerVisible(bool Value) = 0;
  virtual qxui::Canvas* Get_LayerCanvas() = 0;
  virtual qxui::TColor Get_TransparentColor() = 0;
  virtual void Set_TransparentColor(qxui::TColor Value) = 0;
};

// The painter of a layer.
struct Iqx2DrawLayerEvent : IUnknown {
  virtual void DoAttachToLayer(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) = 0;
  virtual void DoDetatch() = 0;
  virtual void DoDrawCanvasChanged(Iqx2DrawCanvas* Canvas) = 0;
  virtual void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) = 0;
  virtual void DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) = 0;
  virtual void DoLowerLayerChanged(Iqx2DrawLayer* Layer, const Tqx2Bounds& Bounds) = 0;
  virtual void DoUpdateLayer() = 0;
  virtual qxcom::ComPtr<Iqx2DrawCanvas> GetAttachedDrawCanvas() = 0;
  virtual qxcom::ComPtr<Iqx2DrawLayer> GetAttachedDrawLayer() = 0;
  virtual qxcom::ComPtr<IUnknown> GetUserData() = 0;
  virtual void SetUserData(IUnknown* Value) = 0;
  virtual void DoDrawLayer(qxui::Canvas* Target, const Tqx2Bounds& Bounds) = 0;
  virtual qxui::Canvas* GetInternalCanvas() = 0;
  virtual QImage* GetInternalLayerPic() = 0;
};

// Opens sections of the current user's settings tree.
struct Iqx2UserInfoFactory : IUnknown {
  // The named section, created when missing.
  virtual qxcom::ComPtr<IqxUserInfo> GetUserInfo(const QString& Section) = 0;
};

// One section of the settings tree with a current key; key paths use backslashes.
struct IqxUserInfo : IUnknown {
  virtual QString GetCurrentPath() = 0;
  virtual void OpenKey(const QString& Key) = 0;
  virtual void OpenPath(const QString& Path) = 0;
  virtual bool KeyExists(const QString& Key) = 0;
  virtual void DeleteKey(const QString& Key) = 0;
  virtual void ClearKeys() = 0;
  virtual QVariant ReadVariant(const QString& Name) = 0;
  virtual void WriteVariant(const QString& Name, const QVariant& Value) = 0;
  virtual QString ReadString(const QString& Name) = 0;
  virtual void WriteString(const QString& Name, const QString& Value) = 0;
  virtual int32_t ReadInteger(const QString& Name) = 0;
  virtual void WriteInteger(const QString& Name, int32_t Value) = 0;
  virtual bool ReadBool(const QString& Name) = 0;
  virtual void WriteBool(const QString& Name, bool Value) = 0;
  virtual void WriteStream(const QString& Name, QIODevice* Stream) = 0;
  // A length below 1 clears the value.
  virtual void WriteBuffer(const QString& Name, const void* Buffer, int32_t Length) = 0;
  virtual void ReadStream(const QString& Name, QIODevice* Stream) = 0;
  virtual void NextKey() = 0;
};

// The main window's shared image list.
struct IqxImageList : IUnknown {
  virtual qxui::ImageList* GetImageList() = 0;
  virtual int32_t AddImage(const QImage& Bitmap, const QString& Name) = 0;
  virtual bool DeleteImage(int32_t Index) = 0;               // false when out of range
  virtual int32_t IndexOfName(const QString& Name) = 0;      // -1 when absent
  virtual bool GetImage(int32_t Index, QImage& Bitmap) = 0;  // false when out of range
};

// Answered by the same main-window object as Iqx2IndexCalculateDialog.
struct Iqx2SimpleIndexCalculateDialog : IUnknown {
  virtual bool Execute() = 0;  // true when the dialog ended with OK
  virtual void SetAutoStart(bool Value) = 0;
  virtual bool GetAutoStart() = 0;
};
