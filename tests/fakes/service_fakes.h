// Services a view plug-in asks the host for, as small recording fakes: the
// hint box, the two window factories, the current user, the stock table,
// the new-board dialog and a thread-task manager.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <string>
#include <utility>
#include <vector>

namespace qxpublic_test {

// Same conversion as the sector fakes: a null BSTR becomes empty text.
inline std::u16string textOf(BSTR value) { return std::u16string(value ? value : u"", SysStringLen(value)); }

// Keeps every call as a line ("Set_Delay 5", "AddStock 7", ...).
class CallRecorder {
 public:
  // Holds the calls in the order they were made, for tests to compare as whole lines.
  std::vector<std::string> Calls;

 protected:
  // Returns S_OK so that the fakes' setters can return the result of recording directly.
  HRESULT record(std::string call) {
    Calls.push_back(std::move(call));
    return S_OK;
  }
};

class FakeMessageBox final : public TDispatchedObject<FakeMessageBox, Iqx2MessageBox>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeMessageBox> interfaceTable[] = {
      qxcom::interfaceEntry<FakeMessageBox, Iqx2MessageBox>(IID_Iqx2MessageBox)};

  // Set by a test to choose what Show returns.
  HRESULT ShowResult = S_OK;

  HRESULT Show() override {
    record("Show");
    return ShowResult;
  }
  HRESULT Set_Text(BSTR Value) override { return record("Set_Text " + qxcom::utf16ToUtf8(textOf(Value))); }
  HRESULT Set_Delay(int32_t Value) override { return record("Set_Delay " + std::to_string(Value)); }
  // VARIANT_TRUE is -1, so a true value records as "Set_AutoClose -1".
  HRESULT Set_AutoClose(VARIANT_BOOL Value) override { return record("Set_AutoClose " + std::to_string(Value)); }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT Get_Text(BSTR*) override { return E_NOTIMPL; }
  HRESULT Get_Delay(int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_AutoClose(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_Event(Iqx2MessageBoxEvent**) override { return E_NOTIMPL; }
  // Only whether a handler was given is recorded, not which one.
  HRESULT Set_Event(Iqx2MessageBoxEvent* Value) override { return record(Value ? "Set_Event" : "Set_Event none"); }
};

// The K-line window factory ("CreateFrame <date> <stock>") or the market
// browser's ("CreateFrame <date>").
template <class Interface, const GUID& IID>
class FakeFrameFactory final : public TDispatchedObject<FakeFrameFactory<Interface, IID>, Interface>,
                               public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeFrameFactory> interfaceTable[] = {
      qxcom::interfaceEntry<FakeFrameFactory, Interface>(IID)};

  HRESULT AddStock(int32_t StockID) override { return record("AddStock " + std::to_string(StockID)); }
  HRESULT Clear() override { return record("Clear"); }
  // No frame is made. Date 20210402 with stock 7 records "CreateFrame 20210402 7".
  HRESULT CreateFrame(int32_t Date, int32_t StockID, IqxFrame** Result) {
    *Result = nullptr;
    return record("CreateFrame " + std::to_string(Date) + " " + std::to_string(StockID));
  }
  HRESULT CreateFrame(int32_t Date, IqxFrame** Result) {
    *Result = nullptr;
    return record("CreateFrame " + std::to_string(Date));
  }
};
using FakeKlineFactory = FakeFrameFactory<Iqx2KlineFrameFactory, IID_Iqx2KlineFrameFactory>;
using FakeBrowserFactory = FakeFrameFactory<Iqx2MarketBrowserFactory, IID_Iqx2MarketBrowserFactory>;

class FakeCurrentUser final : public TDispatchedObject<FakeCurrentUser, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCurrentUser> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCurrentUser, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};

  // This ID is empty until a test sets it. Unlike the sector fakes' user, the user name is not
  // implemented here.
  std::u16string UserID;

  HRESULT Get_UserID(BSTR* Result) override {
    *Result = qxcom::WideString(UserID).detach();
    return S_OK;
  }
  HRESULT Get_UserName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Get_Session(ICommonSession**) override { return E_NOTIMPL; }
  HRESULT Set_Session(ICommonSession*) override { return E_NOTIMPL; }
  HRESULT Login() override { return E_NOTIMPL; }
  HRESULT Get_Password(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetUser(BSTR, BSTR) override { return E_NOTIMPL; }
};

// A stock table of (id, code, name) rows.
class FakeStockTable final : public TDispatchedObject<FakeStockTable, IStkIDs> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeStockTable> interfaceTable[] = {
      qxcom::interfaceEntry<FakeStockTable, IStkIDs>(IID_IStkIDs)};

  struct Row {
    int32_t ID;
    std::u16string Code;
    std::u16string Name;
  };
  std::vector<Row> Rows;

  HRESULT Get_Count(int32_t* Result) override {
    *Result = static_cast<int32_t>(Rows.size());
    return S_OK;
  }
  // vector::at throws for a bad index. The other by-index getters behave the same way.
  HRESULT Get_StockID(int32_t Index, int32_t* Result) override {
    *Result = Rows.at(static_cast<std::size_t>(Index)).ID;
    return S_OK;
  }
  HRESULT Get_StockCode(int32_t Index, BSTR* Result) override {
    *Result = qxcom::WideString(Rows.at(static_cast<std::size_t>(Index)).Code).detach();
    return S_OK;
  }
  HRESULT Get_StockName(int32_t Index, BSTR* Result) override {
    *Result = qxcom::WideString(Rows.at(static_cast<std::size_t>(Index)).Name).detach();
    return S_OK;
  }
  // The loop does not stop at a match, so with duplicate ids the last row wins. For rows with ids
  // {5, 9}, ID 9 gives Index 1. When nothing matches, *Index is left unset.
  HRESULT IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) override {
    *Found = VARIANT_FALSE;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
      if (Rows[i].ID != ID) continue;
      *Index = static_cast<int32_t>(i);
      *Found = VARIANT_TRUE;
    }
    return S_OK;
  }
  HRESULT Get_Market(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT IndexOfCode(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IndexOfName(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_Spell(int32_t, BSTR*) override { return E_NOTIMPL; }
};

// The new-board dialog: the ids it was given, and whether it was shown modally.
class FakeNewBoard final : public TDispatchedObject<FakeNewBoard, Iqx2CreateNewBoard>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeNewBoard> interfaceTable[] = {
      qxcom::interfaceEntry<FakeNewBoard, Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard)};

  HRESULT AddStockIDs(VARIANT IDs) override {
    std::string ids;
    // The SAFEARRAY is read without checking the variant's type. Ids 5 and 9 record "AddStockIDs 5
    // 9".
    for (int32_t id : qxcom::intArray(IDs.parray)) ids += " " + std::to_string(id);
    return record("AddStockIDs" + ids);
  }
  HRESULT Execute(VARIANT_BOOL* Result) override {
    *Result = VARIANT_TRUE;
    return record("Execute");
  }
  HRESULT Get_BoardName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_BoardName(BSTR) override { return E_NOTIMPL; }
  HRESULT ClearStocks() override { return E_NOTIMPL; }
  HRESULT AppendStock(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_Board(ISector**) override { return E_NOTIMPL; }
  HRESULT Show() override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT Get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// A task manager that only records ("SetTaskPriority 3", "AddTask", "CancelTask").
class FakeTaskManager final : public TDispatchedObject<FakeTaskManager, Iqx2ThreadTaskManager>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeTaskManager> interfaceTable[] = {
      qxcom::interfaceEntry<FakeTaskManager, Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager)};

  // Tasks are recorded but never run or released by the manager.
  HRESULT AddTask(Iqx2ThreadTask*) override { return record("AddTask"); }
  HRESULT CancelTask(Iqx2ThreadTask*) override { return record("CancelTask"); }
  HRESULT GetTaskPriority(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetTaskPriority(int32_t Value) override { return record("SetTaskPriority " + std::to_string(Value)); }
};

}  // namespace qxpublic_test
