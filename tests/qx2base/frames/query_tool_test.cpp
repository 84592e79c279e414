#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>
#include <memory>

using qxcom::ComPtr;

namespace {

class FakeProcessor final : public TDispatchedObject<FakeProcessor, IvknQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<FakeProcessor, IvknQueryProcessor>(IID_IvknQueryProcessor)};
  HRESULT Query(BSTR, VARIANT_BOOL* Found) override { return *Found = VARIANT_TRUE, S_OK; }
  HRESULT GetCount(int32_t* Result) override { return *Result = 1, S_OK; }
  HRESULT GetItemText(int32_t, BSTR* Result) override { return *Result = nullptr, S_OK; }
  HRESULT GetCaption(BSTR* Result) override { return *Result = nullptr, S_OK; }
};

// The query pop-up: records the texts it was opened with; "showing" it runs
// whatever the test wants to happen while it is up.
class FakeQueryTool final : public TDispatchedObject<FakeQueryTool, Iqx2StandardQueryTool> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeQueryTool> interfaceTable[] = {
      qxcom::interfaceEntry<FakeQueryTool, Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool),
      qxcom::interfaceEntry<FakeQueryTool, IvknQueryTool>(IID_IvknQueryTool)};

  QStringList Shown;
  QString Text;
  ComPtr<IvknQueryProcessor> Selected;
  std::function<void()> WhileShown;

  HRESULT AddProcessor(IvknQueryProcessor*, int32_t) override { return S_OK; }
  HRESULT RemoveProcessor(IvknQueryProcessor*) override { return S_OK; }
  HRESULT ClearProcessors() override { return S_OK; }
  HRESULT Get_Enabled(VARIANT_BOOL* Value) override { return *Value = VARIANT_TRUE, S_OK; }
  HRESULT Set_Enabled(VARIANT_BOOL) override { return S_OK; }
  HRESULT Get_Visible(VARIANT_BOOL* Value) override { return *Value = VARIANT_FALSE, S_OK; }
  HRESULT Set_Visible(VARIANT_BOOL Value) override {
    if (Value) {
      Shown << Text;
      if (WhileShown) WhileShown();
    }
    return S_OK;
  }
  HRESULT Get_QueryText(BSTR* Value) override {
    *Value = SysAllocStringLen(reinterpret_cast<const char16_t*>(Text.utf16()), uint32_t(Text.size()));
    return S_OK;
  }
  HRESULT Set_QueryText(BSTR Value) override {
    Text = Value ? QString::fromUtf16(Value, SysStringLen(Value)) : QString();
    return S_OK;
  }
  HRESULT Get_SelectedProcessor(IvknQueryProcessor** Value) override {
    *Value = ComPtr<IvknQueryProcessor>(Selected).detach();
    return S_OK;
  }
  HRESULT Get_SelectedIndex(int32_t* Value) override { return *Value = 0, S_OK; }
  HRESULT Get_CallBack(IvknQueryCallBack** Value) override { return *Value = nullptr, S_OK; }
  HRESULT Set_CallBack(IvknQueryCallBack*) override { return S_OK; }
  HRESULT Get_IsDateSelected(VARIANT_BOOL* Result) override { return *Result = VARIANT_FALSE, S_OK; }
  HRESULT Get_IsStockSelected(VARIANT_BOOL* Result) override { return *Result = VARIANT_TRUE, S_OK; }
  HRESULT Get_SelectedDate(int32_t* Result) override { return *Result = 0, S_OK; }
  HRESULT Get_SelectedStockID(int32_t* Result) override { return *Result = 0, S_OK; }
};

void type(QWidget* widget, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  for (QChar c : text) {
    const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, modifiers == Qt::NoModifier ? QString(c) : QString());
    QCoreApplication::sendEvent(widget, &press);
  }
}

void commit(QWidget* widget, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(widget, &event);
}

// The tool opens from the event loop.
void settle() { QCoreApplication::sendPostedEvents(); }

// The keys handed to the tool as it shows, as it types them: the text of
// every key pressed ("⌫" for Backspace) and every composition committed.
QStringList takeKeysTypedAhead() {
  QStringList typed;
  while (const std::unique_ptr<QEvent> key = TakeKeyTypedAhead()) {
    if (key->type() == QEvent::KeyPress) {
      const auto* press = static_cast<QKeyEvent*>(key.get());
      typed << (press->key() == Qt::Key_Backspace ? u"⌫"_qs : press->text());
    } else if (key->type() == QEvent::InputMethod) {
      typed << static_cast<QInputMethodEvent*>(key.get())->commitString();
    }
  }
  return typed;
}

class QueryToolTest : public ::testing::Test {
 protected:
  QLineEdit Edit;
  ComPtr<FakeQueryTool> Tool{new FakeQueryTool};
};

}  // namespace

TEST_F(QueryToolTest, QueryCharactersOpenTheToolAndNeverReachTheControl) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  controls.Add(&Edit);
  for (const QString key : {"6", "*", "a"}) {
    const auto shown = Tool->Shown.size();
    type(&Edit, key);
    EXPECT_EQ(Tool->Shown.size(), shown) << "opened from the event loop, not inside the key's handler";
    settle();
  }
  EXPECT_EQ(Tool->Shown, (QStringList{"6", "*", "a"}));
  EXPECT_EQ(Edit.text(), "");

  type(&Edit, "- ");
  type(&Edit, "c", Qt::ControlModifier);
  settle();
  EXPECT_EQ(Tool->Shown.size(), 3);
  EXPECT_EQ(Edit.text(), "- ");
}

// A fast typist's next keys, or keys a page hands back late, come before the
// tool has opened: they are handed to it as it shows, in the order typed.
TEST_F(QueryToolTest, InputBeforeTheToolOpensIsHandedToItInOrder) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  controls.Add(&Edit);
  QStringList typed;
  Tool->WhileShown = [&] { typed = takeKeysTypedAhead(); };
  type(&Edit, "6*");
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(&Edit, &backspace);
  commit(&Edit, "中");
  type(&Edit, "-");
  EXPECT_TRUE(Tool->Shown.isEmpty());
  settle();
  EXPECT_EQ(Tool->Shown, QStringList{"6"});
  EXPECT_EQ(typed, (QStringList{"*", "⌫", "中", "-"}));
  EXPECT_EQ(Edit.text(), "");
}

// A tool that closes before it took them leaves the keys to their control,
// where they start the next query.
TEST_F(QueryToolTest, KeysTheToolLeavesGoBackToTheirControl) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  controls.Add(&Edit);
  QStringList typed;
  Tool->WhileShown = [&] {
    if (Tool->Shown.size() == 2) typed = takeKeysTypedAhead();
  };
  type(&Edit, "6*-");
  settle();  // the first query
  settle();  // the keys back at the control: the next query waits
  settle();  // and opens
  EXPECT_EQ(Tool->Shown, (QStringList{"6", "*"}));
  EXPECT_EQ(typed, QStringList{"-"});
  EXPECT_EQ(Edit.text(), "");
}

TEST_F(QueryToolTest, WithoutToolEverythingPassesThrough) {
  Tqx2QueryToolControls controls;
  int before = 0;
  controls.OnBeforeQuery = [&](QObject*) { ++before; };
  controls.Add(&Edit);
  type(&Edit, "6z");
  settle();
  EXPECT_EQ(Edit.text(), "6z");
  EXPECT_EQ(before, 2);  // announced even when nothing can run
}

TEST_F(QueryToolTest, InputMethodCommitBecomesTheQuery) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  controls.Add(&Edit);
  EXPECT_TRUE(Edit.testAttribute(Qt::WA_InputMethodEnabled));
  commit(&Edit, "中国");
  settle();
  EXPECT_EQ(Tool->Shown, QStringList{"中国"});
  EXPECT_EQ(Edit.text(), "");
}

// A query started by hand opens the tool from the event loop, as a typed one
// does; while it is about to open, no second one starts.
TEST_F(QueryToolTest, QueryDoneOnlyWhenAResultWasChosen) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  int done = 0;
  controls.OnQueryDone = [&](QObject* sender) {
    EXPECT_EQ(sender, &controls);
    ++done;
  };
  EXPECT_TRUE(controls.DoQueryStock("60"));
  EXPECT_FALSE(controls.DoQueryStock("61"));
  EXPECT_TRUE(Tool->Shown.isEmpty());
  settle();
  EXPECT_EQ(Tool->Shown, QStringList{"60"});
  EXPECT_EQ(done, 0);
  Tool->Selected = ComPtr<IvknQueryProcessor>(new FakeProcessor);
  EXPECT_TRUE(controls.DoQueryStock("600000"));
  settle();
  EXPECT_EQ(done, 1);
}

TEST_F(QueryToolTest, RegistrationEndsCleanly) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  controls.Add(&Edit);
  controls.Remove(&Edit);
  type(&Edit, "1");
  EXPECT_EQ(Edit.text(), "1");  // unhooked in between
  controls.Add(&Edit);
  type(&Edit, "2");
  settle();
  EXPECT_EQ(Tool->Shown, QStringList{"2"});  // hooked once, not twice
  EXPECT_EQ(controls.Count(), 1);

  controls.Remove(nullptr);  // unregistered: nothing changes
  EXPECT_EQ(controls.Count(), 1);
  {
    QLineEdit doomed;
    controls.Add(&doomed);
    EXPECT_EQ(controls.Count(), 2);
  }
  EXPECT_EQ(controls.Count(), 1);  // a destroyed control leaves by itself
  controls.Clear();
  EXPECT_EQ(controls.Count(), 0);
  type(&Edit, "3");
  EXPECT_EQ(Edit.text(), "13");
}

TEST_F(QueryToolTest, ToolSettersFillBothReferences) {
  Tqx2QueryToolControls controls;
  controls.SetCommonQueryTool(Tool.get());
  EXPECT_EQ(controls.StandardTool(), static_cast<Iqx2StandardQueryTool*>(Tool.get()));
  controls.SetStandardQueryTool(nullptr);
  EXPECT_EQ(controls.CommonTool(), nullptr);
  EXPECT_EQ(controls.StandardTool(), nullptr);
  controls.SetStandardQueryTool(Tool.get());
  EXPECT_EQ(controls.CommonTool(), static_cast<IvknQueryTool*>(Tool.get()));
  controls.SetCommonQueryTool(nullptr);
  EXPECT_EQ(controls.StandardTool(), nullptr);
}

TEST_F(QueryToolTest, ControlsMayGoAwayWhileThePopupIsUp) {
  auto* controls = new Tqx2QueryToolControls;
  controls->SetCommonQueryTool(Tool.get());
  controls->Add(&Edit);
  Tool->WhileShown = [&] { delete controls; };
  type(&Edit, "9");
  settle();
  EXPECT_EQ(Tool->Shown, QStringList{"9"});
  type(&Edit, "8");  // no longer hooked
  EXPECT_EQ(Edit.text(), "8");
}

// The keys pages hold, on a clock the test moves. A key typed into a web
// form's field is kept by the page and never comes back.
class PageKeyList : public ::testing::Test {
 protected:
  qint64 Now = 1000;
  TPageKeyList Keys{[this] { return Now; }};
};

TEST_F(PageKeyList, AKeyAPageKeptLongAgoHoldsNoLaterKeyBack) {
  Keys.Typed(Qt::Key_6, "6");  // into a form field
  Now += 60000;
  Keys.Typed(Qt::Key_6, "6");  // on the page, which hands it back
  Keys.HandedBack(Qt::Key_6, "6");
  EXPECT_FALSE(Keys.Holding());
  EXPECT_EQ(Keys.MsUntilKept(), 0);

  Keys.Typed(Qt::Key_6, "6");
  Now += TPageKeyList::KeepMs - 1;
  EXPECT_EQ(Keys.MsUntilKept(), 1) << "still with the page";
  Now += 1;
  EXPECT_FALSE(Keys.Holding()) << "kept";
}

// A key held down in a form field repeats faster than the keys count as kept.
TEST_F(PageKeyList, HoldsNoMoreThanItsBound) {
  for (std::size_t i = 0; i < 10 * TPageKeyList::MaxKeys; ++i) Keys.Typed(Qt::Key_A, "a");
  EXPECT_EQ(Keys.Count(), TPageKeyList::MaxKeys);
}

TEST(ResourceDialog, CountedReferencesFreeTheFormWithTheLast) {
  EXPECT_EQ(dlgResGlobal(), nullptr);
  GetResourceDialog();
  TdlgResGlobal* form = dlgResGlobal();
  ASSERT_NE(form, nullptr);
  GetResourceDialog();
  EXPECT_EQ(dlgResGlobal(), form);
  EXPECT_EQ(form->imgTools16.count(), 42);
  EXPECT_EQ(form->ilCheckState.count(), 5);
  EXPECT_EQ(form->dxBarManager()->Category, "子窗口");

  TBarManager mainWindowBars;
  TBarManager* own = form->SetBarManager(&mainWindowBars);
  EXPECT_EQ(form->dxBarManager(), &mainWindowBars);
  EXPECT_EQ(form->SetBarManager(nullptr), &mainWindowBars);
  EXPECT_EQ(form->dxBarManager(), own);

  ReleaseResourceDialog();
  EXPECT_EQ(dlgResGlobal(), form);
  ReleaseResourceDialog();
  EXPECT_EQ(dlgResGlobal(), nullptr);
  ReleaseResourceDialog();  // one too many: nothing held, nothing breaks
  GetResourceDialog();
  EXPECT_NE(dlgResGlobal(), nullptr);
  ReleaseResourceDialog();
  EXPECT_EQ(dlgResGlobal(), nullptr);
}
