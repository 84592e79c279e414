#include "platform/ui/messages.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "tests/fakes/fake_shell.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using qxcom::ComPtr;

namespace {

std::vector<std::string> Log;

class TfrmSample : public TfrmQXBase {
 public:
  TfrmSample() { FrameCaption = QStringLiteral("大盘分析"); }
  bool ThrowOnCreate = false;
  bool CloseAnswer = true;

  bool DoInitialize(Iqxshell* Shell) override {
    Log.push_back(Shell ? "DoInitialize(shell)" : "DoInitialize");
    return true;
  }
  bool QueryClose(Iqxshell*) override {
    Log.push_back("QueryClose");
    return CloseAnswer;
  }
  void DoCreate() override { Log.push_back("DoCreate"); }
  void DoDestroy() override { Log.push_back("DoDestroy"); }
  void DoAfterShow() override { Log.push_back("DoAfterShow"); }
  void DoBeforeHide() override { Log.push_back("DoBeforeHide"); }
  int32_t Get_ImageIndex() override { return 26; }
  void SetCaption(const QString& caption) { FrameCaption = caption; }
};

class TfrmFailing : public TfrmQXBase {
 public:
  void DoCreate() override { throw std::runtime_error("create failed"); }
  void DoDestroy() override { throw std::runtime_error("destroy failed"); }
};

// A page whose store check lets events through (a nested activation) and
// then fails.
class TfrmCheckingStore : public TfrmQXBase {
 public:
  int Checks = 0;

 protected:
  void StoreMayHaveChanged() override {
    ++Checks;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(this, &activate);
    throw std::runtime_error("the store cannot be read");
  }
};

// A page whose store check, or other work of its own (a load cancelled on a
// date change), waits with the events flowing; Close, run during the wait,
// closes it. After the wait the page notes the wait's end.
class TfrmClosedDuringAWait : public TfrmQXBase {
 public:
  std::function<void()> Close;
  int* Destroyed = nullptr;
  bool WaitEnded = false;

 protected:
  void StoreMayHaveChanged() override { Work(); }
  void DoDestroy() override { ++*Destroyed; }

 public:
  void Work() {
    bool closed = false;
    QTimer::singleShot(0, [&] {
      Close();
      closed = true;
    });
    qxui::waitWhilePumping([&] { return closed; });
    WaitEnded = true;
  }
};

QString text(BSTR b) {
  qxcom::WideString owner = qxcom::WideString::attach(b);
  return b ? QString::fromUtf16(b, SysStringLen(b)) : QString();
}

// A widget's own IqxFrame, answering fixed values.
class NativeFrame final : public TDispatchedObject<NativeFrame, IqxFrame> {
 public:
  static constexpr qxcom::InterfaceEntry<NativeFrame> interfaceTable[] = {
      qxcom::interfaceEntry<NativeFrame, IqxFrame>(IID_IqxFrame)};
  int Shown = 0;
  HRESULT DoAfterShow() override { return ++Shown, S_OK; }
  HRESULT DoBeforeHide() override { return S_OK; }
  HRESULT DoInitialize() override { return E_FAIL; }
  HRESULT QueryClose(VARIANT_BOOL, VARIANT_BOOL* CanClose) override { return *CanClose = VARIANT_FALSE, S_OK; }
  HRESULT Get_Title(BSTR* Result) override { return *Result = SysAllocString(u"原生"), S_OK; }
  HRESULT Get_Caption(BSTR* Result) override { return *Result = nullptr, S_OK; }
  HRESULT Get_ImageIndex(int32_t* Result) override { return *Result = 7, S_OK; }
  HRESULT Get_DControl(intptr_t* Result) override { return *Result = 0, S_OK; }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { Log.clear(); }
  // The pages hold the shell through their bridges: let go of them first.
  void TearDown() override {
    Shell->Manager->Added.clear();
    Shell->Manager->Activated.clear();
    Shell->Manager->Updated.clear();
  }
  ComPtr<FakeShell> Shell{new FakeShell};
};

}  // namespace

TEST_F(FrameTest, LifeCycleRunsInOrderAndTheOwnedFrameIsFreed) {
  QPointer<TfrmSample> frame = TfrmQXBase::Create<TfrmSample>();
  ComPtr<IqxFrame> page;
  AddNewQXFrameEx(Shell.get(), frame, true, page);
  ASSERT_EQ(Shell->Manager->Added.size(), 1u);
  EXPECT_EQ(Shell->Manager->Added[0], page);
  ASSERT_EQ(Shell->Manager->Activated.size(), 1u);
  EXPECT_EQ(Shell->Manager->Activated[0], page);

  EXPECT_EQ(page->DoInitialize(), S_OK);
  EXPECT_EQ(page->DoAfterShow(), S_OK);
  EXPECT_EQ(page->DoBeforeHide(), S_OK);
  VARIANT_BOOL canClose = VARIANT_FALSE;
  EXPECT_EQ(page->QueryClose(VARIANT_TRUE, &canClose), S_OK);
  EXPECT_EQ(canClose, VARIANT_TRUE);
  intptr_t control = 0;
  page->Get_DControl(&control);
  EXPECT_EQ(control, reinterpret_cast<intptr_t>(frame.data()));

  // The main window lets go of the page: the wrapper frees its frame.
  Shell->Manager->Added.clear();
  Shell->Manager->Activated.clear();
  page.reset();
  EXPECT_TRUE(frame.isNull());
  EXPECT_EQ(Log, (std::vector<std::string>{"DoCreate", "DoInitialize", "DoAfterShow", "DoBeforeHide", "QueryClose",
                                           "DoDestroy"}));
}

TEST_F(FrameTest, FrameAnswersThroughTheBridge) {
  TfrmSample* frame = TfrmQXBase::Create<TfrmSample>();
  ComPtr<IqxFrame> page;
  AddNewQXFrame<TfrmSample>(Shell.get(), page);  // a second frame made by class
  ASSERT_TRUE(page);
  ComPtr<IqxFrame> mine(new TqxFrameImp(frame, true));

  BSTR b = nullptr;
  ASSERT_EQ(mine->Get_Title(&b), S_OK);
  EXPECT_EQ(text(b), "大盘分析");  // no Get_Title of its own: the caption
  ASSERT_EQ(mine->Get_Caption(&b), S_OK);
  EXPECT_EQ(text(b), "大盘分析");
  int32_t image = 0;
  mine->Get_ImageIndex(&image);
  EXPECT_EQ(image, 26);

  // A frame that refuses to close is asked again later.
  frame->CloseAnswer = false;
  VARIANT_BOOL canClose = VARIANT_TRUE;
  mine->QueryClose(VARIANT_FALSE, &canClose);
  EXPECT_EQ(canClose, VARIANT_FALSE);
}

TEST_F(FrameTest, PlainWidgetGetsTheDefaults) {
  QWidget widget;
  {
    ComPtr<IqxFrame> page(new TqxFrameImp(&widget, false));
    BSTR b = const_cast<BSTR>(u"stale");
    EXPECT_EQ(page->Get_Title(&b), S_OK);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(page->Get_Caption(&b), S_OK);
    EXPECT_EQ(b, nullptr);
    int32_t image = 5;
    page->Get_ImageIndex(&image);
    EXPECT_EQ(image, -1);
    EXPECT_EQ(page->DoAfterShow(), S_OK);
    EXPECT_EQ(page->DoBeforeHide(), S_OK);
    EXPECT_EQ(page->DoInitialize(), S_OK);
    for (VARIANT_BOOL passed : {VARIANT_TRUE, VARIANT_FALSE}) {
      VARIANT_BOOL canClose = passed;
      EXPECT_EQ(page->QueryClose(VARIANT_FALSE, &canClose), S_OK);
      EXPECT_EQ(canClose, passed);
    }
    EXPECT_EQ(page->QueryClose(VARIANT_FALSE, nullptr), E_POINTER);
  }
  // Not owned: the widget outlives the wrapper (a double free would abort).
}

TEST_F(FrameTest, WidgetWithItsOwnIqxFrameIsAskedDirectly) {
  QWidget widget;
  ComPtr<NativeFrame> native(new NativeFrame);
  SetNativeFrame(&widget, native.get());
  ComPtr<IqxFrame> page(new TqxFrameImp(&widget, false));
  EXPECT_EQ(page->DoAfterShow(), S_OK);
  EXPECT_EQ(native->Shown, 1);
  EXPECT_EQ(page->DoInitialize(), E_FAIL);  // a failure code comes back as one
  BSTR b = nullptr;
  page->Get_Title(&b);
  EXPECT_EQ(text(b), "原生");
  int32_t image = 0;
  page->Get_ImageIndex(&image);
  EXPECT_EQ(image, 7);
  VARIANT_BOOL canClose = VARIANT_TRUE;
  page->QueryClose(VARIANT_FALSE, &canClose);
  EXPECT_EQ(canClose, VARIANT_FALSE);
}

TEST_F(FrameTest, UpdateSelfStopsOnceThePageCloses) {
  TfrmSample* frame = TfrmQXBase::Create<TfrmSample>();
  ComPtr<IqxFrame> page;
  AddNewQXFrameEx(Shell.get(), frame, true, page);
  frame->SetCaption("600000 浦发银行");
  frame->DoUpdateSelf();
  ASSERT_EQ(Shell->Manager->Updated.size(), 1u);
  EXPECT_EQ(Shell->Manager->Updated[0], page);

  frame->CloseAnswer = false;
  VARIANT_BOOL canClose = VARIANT_FALSE;
  page->QueryClose(VARIANT_FALSE, &canClose);  // refused: still connected
  frame->DoUpdateSelf();
  EXPECT_EQ(Shell->Manager->Updated.size(), 2u);

  page->QueryClose(VARIANT_TRUE, &canClose);  // forced
  frame->DoUpdateSelf();
  EXPECT_EQ(Shell->Manager->Updated.size(), 2u);
}

TEST_F(FrameTest, ReleasedWrapperTakesItsBridgeBack) {
  TfrmSample frame;
  {
    ComPtr<IqxFrame> page;
    AddNewQXFrameEx(Shell.get(), &frame, false, page);
    Shell->Manager->Added.clear();
    Shell->Manager->Activated.clear();
  }
  frame.DoUpdateSelf();  // the bridge is gone: nothing happens, nothing breaks
  EXPECT_TRUE(Shell->Manager->Updated.empty());
}

TEST_F(FrameTest, FrameManagerFailureIsRaised) {
  Shell->Manager->AddFrameResult = E_ACCESSDENIED;
  QPointer<TfrmSample> frame = TfrmQXBase::Create<TfrmSample>();
  ComPtr<IqxFrame> page;
  try {
    AddNewQXFrameEx(Shell.get(), frame, true, page);
    FAIL() << "no exception";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), E_ACCESSDENIED);
  }
  page.reset();  // the wrapper still owns and frees its frame
  EXPECT_TRUE(frame.isNull());
}

TEST_F(FrameTest, ExceptionsFromCreateAndDestroyDoNotStopThem) {
  QPointer<TfrmFailing> frame = TfrmQXBase::Create<TfrmFailing>();
  ASSERT_FALSE(frame.isNull());
  ComPtr<IqxFrame>(new TqxFrameImp(frame, true)).reset();
  EXPECT_TRUE(frame.isNull());
}

// Shown or activated, a page checks the store once at a time, and a failing
// check stays inside the page.
TEST_F(FrameTest, TheStoreCheckRunsOnceAtATimeAndItsFailureStaysInThePage) {
  QPointer<TfrmCheckingStore> frame = TfrmQXBase::Create<TfrmCheckingStore>();
  QEvent activate(QEvent::WindowActivate);
  EXPECT_NO_THROW(QApplication::sendEvent(frame.data(), &activate));
  EXPECT_EQ(1, frame->Checks) << "the activation inside the check starts no second one";
  ComPtr<IqxFrame> page(new TqxFrameImp(frame, true));
  EXPECT_EQ(S_OK, page->DoAfterShow());
  EXPECT_EQ(2, frame->Checks);
}

// A page closed while its check or other work of its own waits, as the main
// window closes a page (its wrapper released), stays until the wait has
// returned, then goes, its DoDestroy run once; whether the check came from an
// activation or from the page being shown.
TEST_F(FrameTest, APageClosedDuringAWaitOfItsOwnGoesOnceTheWaitHasReturned) {
  const struct {
    const char* name;
    std::function<void(TfrmClosedDuringAWait&, ComPtr<IqxFrame>&)> wait;
  } cases[] = {
      {"its check, activated",
       [](TfrmClosedDuringAWait& frame, ComPtr<IqxFrame>&) {
         QEvent activate(QEvent::WindowActivate);
         QApplication::sendEvent(&frame, &activate);
       }},
      {"its check, shown",
       [](TfrmClosedDuringAWait&, ComPtr<IqxFrame>& page) { EXPECT_EQ(S_OK, page->DoAfterShow()); }},
      {"its own work", [](TfrmClosedDuringAWait& frame, ComPtr<IqxFrame>&) { frame.Work(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    QPointer<TfrmClosedDuringAWait> frame = TfrmQXBase::Create<TfrmClosedDuringAWait>();
    frame->Destroyed = &destroyed;
    ComPtr<IqxFrame> page(new TqxFrameImp(frame, true));
    frame->Close = [&page] { page.reset(); };
    c.wait(*frame, page);
    ASSERT_FALSE(frame.isNull()) << "freed under its wait";
    EXPECT_TRUE(frame->WaitEnded);
    EXPECT_EQ(0, destroyed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(1, destroyed);
  }
}

TEST_F(FrameTest, ToolBarNeedsTheResourceFormAndIsMadeOnce) {
  QPointer<TfrmSample> frame = TfrmQXBase::Create<TfrmSample>();
  EXPECT_EQ(frame->CreateToolBarItem<QAction>(), nullptr);
  QAction* item = nullptr;
  EXPECT_FALSE(frame->CreateToolBarItem(item));
  EXPECT_FALSE(frame->CreateFrameToolBar());  // no resource form yet

  GetResourceDialog();
  ASSERT_TRUE(frame->CreateFrameToolBar());
  EXPECT_TRUE(frame->CreateFrameToolBar());
  EXPECT_EQ(frame->findChildren<QToolBar*>().size(), 1);
  EXPECT_EQ(dlgResGlobal()->dxBarManager()->Bars(), QList<QToolBar*>{frame->ToolBar()});
  frame->SetToolBarCaption("活点地图");
  EXPECT_EQ(frame->ToolBar()->windowTitle(), "活点地图");

  ASSERT_TRUE(frame->CreateToolBarItem(item));
  frame->ToolBar()->addAction(item);
  QPointer<QAction> watched(item);
  delete frame.data();
  EXPECT_TRUE(watched.isNull());  // items go with the frame
  EXPECT_TRUE(dlgResGlobal()->dxBarManager()->Bars().isEmpty());
  ReleaseResourceDialog();
}
