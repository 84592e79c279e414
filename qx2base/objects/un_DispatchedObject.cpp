/*
 * Builds the component error's message from a fixed prefix and the formatted identifier, and runs
 * the menu action's procedures through safeCall so that an exception becomes a result code.
 */
#include "qx2base/objects/un_DispatchedObject.h"

#include <string>

EQXCompError::EQXCompError(const GUID& iid)
    : std::runtime_error(std::string("青霄组件错误：") + qxcom::formatGuid(iid)) {}

void QXCompError(GUID iid) { throw EQXCompError(iid); }

TLocalMethodAction::TLocalMethodAction(TMenuProc ClickProc, TMenuProc DblClickProc)
    : ClickProc(std::move(ClickProc)), DblClickProc(std::move(DblClickProc)) {}

HRESULT TLocalMethodAction::DoClick(Iqx2MenuItem* Item) {
  return safeCall([&] {
    if (ClickProc) ClickProc(Item);
  });
}

HRESULT TLocalMethodAction::DoDblClick(Iqx2MenuItem* Item) {
  return safeCall([&] {
    if (DblClickProc) DblClickProc(Item);
  });
}
