/*
 * Holds one shared resource object per process, created by the first GetResourceDialog and deleted
 * by the matching last ReleaseResourceDialog. TBarManager tracks tool bars through QPointer, so
 * destroyed bars drop out of Bars().
 */
#include "qx2base/frames/dlg_resGlobal.h"

TBarManager::TBarManager(QObject* parent) : QObject(parent) {}

void TBarManager::AddBar(QToolBar* Bar) {
  // The duplicate check runs against the live bars only.
  if (Bar && !Bars().contains(Bar)) Bars_.append(Bar);
}

QList<QToolBar*> TBarManager::Bars() const {
  QList<QToolBar*> alive;
  for (const QPointer<QToolBar>& bar : Bars_) {
    if (bar) alive.append(bar.data());
  }
  return alive;
}

TdlgResGlobal::TdlgResGlobal() : imgTools16(qxui::toolImages()), ilCheckState(qxui::checkStateImages()) {}

TdlgResGlobal::~TdlgResGlobal() = default;

TBarManager* TdlgResGlobal::SetBarManager(TBarManager* Manager) {
  // When nothing has been set, or the set manager was destroyed, "previous" is the form's own
  // manager.
  TBarManager* previous = dxBarManager();
  BarManager = Manager;
  return previous;
}

namespace {

TdlgResGlobal* TheResourceDialog = nullptr;
int ResourceReferences = 0;

}  // namespace

TdlgResGlobal* dlgResGlobal() { return TheResourceDialog; }

void GetResourceDialog() {
  if (ResourceReferences == 0) {
    TheResourceDialog = new TdlgResGlobal();
    // The call is made on the object just created, so the TdlgResGlobal version runs.
    TheResourceDialog->DoUIInit();
  }
  ++ResourceReferences;
}

void ReleaseResourceDialog() {
  if (ResourceReferences == 0) return;  // more releases than references: nothing is held
  if (--ResourceReferences == 0) {
    delete TheResourceDialog;
    TheResourceDialog = nullptr;
  }
}
