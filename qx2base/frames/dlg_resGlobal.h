// The shared resources of every plug-in's user interface: the 16 x 16 tool
// images, the 13 x 13 check-state marks, and the bar manager that knows the
// tool bars of the frames. One object per process, counted by
// GetResourceDialog and ReleaseResourceDialog.
#pragma once

#include "platform/ui/image_list.h"
#include "qx2base/export.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolBar>

// The shared bar manager: the tool bars of the frames, their image list
// and their category. The main window puts its own in place of the default.
class QX2BASE_API TBarManager : public QObject {
 public:
  explicit TBarManager(QObject* parent = nullptr);

  QString Category = QStringLiteral("子窗口");
  const qxui::ImageList* Images = &qxui::toolImages();

  // A tool bar leaves the list by itself when it is destroyed.
  void AddBar(QToolBar* Bar);
  QList<QToolBar*> Bars() const;

 private:
  QList<QPointer<QToolBar>> Bars_;
};

class QX2BASE_API TdlgResGlobal {
 public:
  TdlgResGlobal();
  virtual ~TdlgResGlobal();
  TdlgResGlobal(const TdlgResGlobal&) = delete;
  TdlgResGlobal& operator=(const TdlgResGlobal&) = delete;

  const qxui::ImageList& imgTools16;
  const qxui::ImageList& ilCheckState;

  TBarManager* dxBarManager() const { return BarManager ? BarManager.data() : &OwnBarManager; }
  // Puts another bar manager in place (null restores the form's own one)
  // and answers the one in place before.
  TBarManager* SetBarManager(TBarManager* Manager);

  // One-time set-up of a descendant; runs once, when the object is made.
  virtual void DoUIInit() {}

 private:
  mutable TBarManager OwnBarManager;
  QPointer<TBarManager> BarManager;
};

// The one resource object of the process; null while nobody holds it.
QX2BASE_API TdlgResGlobal* dlgResGlobal();
// Takes a reference, creating the object on the first one.
QX2BASE_API void GetResourceDialog();
// Drops a reference; the last one frees the object.
QX2BASE_API void ReleaseResourceDialog();
