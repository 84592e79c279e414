// A main window for plug-in tests: the main-window plug-in's own main menu
// over a menu bar, a frame manager that records the frames it is given, and
// the ready levels reported.
// Link qxshell_units.
#pragma once

#include "platform/ui/image_list.h"
#include "plugins/shell/un_qxshelldxBar.h"
#include "tests/fakes/fake_shell.h"

#include <QMenuBar>

#include <memory>
#include <vector>

namespace qxtest {

class MenuShell final : public TDispatchedObject<MenuShell, Iqxshell> {
 public:
  static constexpr qxcom::InterfaceEntry<MenuShell> interfaceTable[] = {
      qxcom::interfaceEntry<MenuShell, Iqxshell>(IID_Iqxshell)};

  ~MenuShell() override {
    Root.reset();
    Links.reset();
  }
  HRESULT Get_MainMenu(Iqx2SubMenuItem** Result) override {
    *Result = qxcom::ComPtr<Iqx2SubMenuItem>(Root->SubMenuIntf()).detach();
    return S_OK;
  }
  HRESULT Get_FrameManager(IqxFrameManager** Result) override {
    *Result = qxcom::ComPtr<IqxFrameManager>(Manager).detach();
    return S_OK;
  }
  HRESULT Get_ReadyLevel(int32_t* Result) override {
    *Result = ReadyLevels.empty() ? 0 : ReadyLevels.back();
    return S_OK;
  }
  HRESULT SetReadyLevel(int32_t Level) override {
    ReadyLevels.push_back(Level);
    return S_OK;
  }

  QMenuBar Bar;
  std::unique_ptr<TBarLinks> Links = std::make_unique<TBarLinks>(&Bar, &qxui::toolImages());
  qxcom::ComPtr<Tqx2SubMenuItem> Root = CreateMainMenuRoot(Links.get());
  qxcom::ComPtr<FakeFrameManager> Manager{new FakeFrameManager};
  std::vector<int32_t> ReadyLevels;
};

}  // namespace qxtest
