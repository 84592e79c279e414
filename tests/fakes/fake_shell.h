// A main window that records what the frame wrapper asks of it: the frames
// added, activated and updated. A failure code can be set per operation.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <vector>

// A frame manager that records in order each frame added, activated or updated; repeats are kept.
class FakeFrameManager final : public TDispatchedObject<FakeFrameManager, IqxFrameManager> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeFrameManager> interfaceTable[] = {
      qxcom::interfaceEntry<FakeFrameManager, IqxFrameManager>(IID_IqxFrameManager)};

  std::vector<qxcom::ComPtr<IqxFrame>> Added, Activated, Updated;
  // A failure code stored here makes AddFrame return it before recording anything, leaving Result
  // unset.
  HRESULT AddFrameResult = S_OK;

  HRESULT AddFrame(IqxFrame* Frame, int32_t* Result) override {
    if (FAILED(AddFrameResult)) return AddFrameResult;
    Added.emplace_back(Frame);
    *Result = int32_t(Added.size()) - 1;
    return S_OK;
  }
  HRESULT RemoveFrame(IqxFrame*) override { return E_NOTIMPL; }
  // RemoveFrame is not implemented, so the count only grows.
  HRESULT Get_Count(int32_t* Result) override {
    *Result = int32_t(Added.size());
    return S_OK;
  }
  HRESULT Get_Frames(int32_t Index, IqxFrame** Result) override {
    // Indexes outside 0..Count - 1 give E_INVALIDARG.
    if (Index < 0 || size_t(Index) >= Added.size()) return E_INVALIDARG;
    *Result = qxcom::ComPtr<IqxFrame>(Added[size_t(Index)]).detach();
    return S_OK;
  }
  HRESULT Get_ActiveFrame(IqxFrame**) override { return E_NOTIMPL; }
  HRESULT ActivateFrame(IqxFrame* Frame) override {
    Activated.emplace_back(Frame);
    return S_OK;
  }
  HRESULT UpdateFrame(IqxFrame* Frame) override {
    Updated.emplace_back(Frame);
    return S_OK;
  }
};

// A main window whose only working part is the frame manager; the ready level is fixed.
class FakeShell final : public TDispatchedObject<FakeShell, Iqxshell> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeShell> interfaceTable[] = {
      qxcom::interfaceEntry<FakeShell, Iqxshell>(IID_Iqxshell)};

  // Each shell makes its own manager and hands out that same object on every call, so a test can
  // inspect what was recorded.
  qxcom::ComPtr<FakeFrameManager> Manager{new FakeFrameManager};

  HRESULT Get_FrameManager(IqxFrameManager** Result) override {
    *Result = qxcom::ComPtr<IqxFrameManager>(Manager).detach();
    return S_OK;
  }
  HRESULT Get_MainMenu(Iqx2SubMenuItem** Result) override {
    *Result = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Get_ReadyLevel(int32_t* Result) override {
    *Result = 1;
    return S_OK;
  }
  HRESULT SetReadyLevel(int32_t) override { return S_OK; }
};
