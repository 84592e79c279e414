// The main window's two built-in submenus and the commands behind them, and
// the keyboard query on its background.
#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_AboutQx50.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellQuery.h"
#include "plugins/shell/un_qxshellText.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QDesktopServices>
#include <QUrl>

#include <array>

namespace {

constexpr int32_t NoImage = -1;

struct TMenuEntry {
  const char16_t* Caption;
  int32_t Image;
  int32_t Tag;
  bool BeginGroup;
};

constexpr std::array<TMenuEntry, 7> ProgramMenu = {{
    {u"数据接收", 4, 4, false},
    {u"检查升级", 3, 6, false},
    {u"更改用户", 7, 5, true},
    {u"锁定帐号", 30, 8, false},
    {u"软件定位", 5, 2, true},
    {u"关闭(&C)", NoImage, 15, true},
    {u"退出(&X)", NoImage, 1, false},
}};

constexpr std::array<TMenuEntry, 7> HelpMenu = {{
    {u"在线帮助(&H)", NoImage, 14, false},
    {u"更新历史", NoImage, 9, false},
    {u"青霄社区", 24, 11, true},
    {u"UC教室", 32, 16, false},
    {u"青霄财经播报", 32, 12, false},
    {u"青霄军校", 32, 13, false},
    {u"关于(&A)...", NoImage, 3, true},
}};
constexpr TMenuEntry TestEntry = {u"测试", NoImage, 10, false};

// The application values that hold the web pages of the help menu.
struct TWebPage {
  int32_t Tag;
  const char16_t* Setting;
};
constexpr std::array<TWebPage, 5> WebPages = {{
    {11, u"CommunityURL"},
    {12, u"BroadcastURL"},
    {13, u"TrainingURL"},
    {14, u"HelpURL"},
    {16, u"ClassroomURL"},
}};

// A text read as a boolean: "true"/"false" in any case or a number; false
// when it cannot be read.
bool TextToBool(const QString& Text) {
  const QString text = Text.trimmed();
  if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok && value != 0;
}

void AddEntries(Iqx2SubMenuItem* Menu, const TMenuEntry* Entries, std::size_t Count, Iqx2MenuAction* Action) {
  for (std::size_t i = 0; i < Count; ++i) {
    const TMenuEntry& entry = Entries[i];
    qxcom::ComPtr<Iqx2MenuItem> item;
    qxcom::check(Menu->AddItem(Action, item.put()));
    qxcom::check(item->Set_Caption(qxcom::WideString(entry.Caption).get()));
    qxcom::check(item->Set_ImageIndex(entry.Image));
    qxcom::check(item->Set_Tag(entry.Tag));
    qxcom::check(item->Set_BeginGroup(entry.BeginGroup ? VARIANT_TRUE : VARIANT_FALSE));
  }
}

// The version popup's sink: a click shows the about box.
class TAboutMessageBoxEvent final : public TDispatchedObject<TAboutMessageBoxEvent, Iqx2MessageBoxEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TAboutMessageBoxEvent> interfaceTable[] = {
      qxcom::interfaceEntry<TAboutMessageBoxEvent, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent)};
  explicit TAboutMessageBoxEvent(Tfmqxshell* Window) : Window(Window) {}

  HRESULT OnShow(Iqx2MessageBox*) override { return S_OK; }
  HRESULT OnClick(Iqx2MessageBox* Box) override {
    return safeCall([&] {
      qxcom::check(Box->Close());
      TdlgAbout about(Window ? Window->BoxOwner() : nullptr);
      qxui::execBox(about);
    });
  }
  HRESULT OnCanClose(Iqx2MessageBox*, VARIANT_BOOL* CanClose) override {
    *CanClose = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT OnClose(Iqx2MessageBox*) override { return S_OK; }

 private:
  QPointer<Tfmqxshell> Window;
};

}  // namespace

void Tfmqxshell::BuildMainMenu() {
  MenuAction = qxcom::ComPtr<Iqx2MenuAction>(new TLocalMethodAction(
      [this](Iqx2MenuItem* Item) {
        int32_t tag = 0;
        qxcom::check(Item->Get_Tag(&tag));
        DoCommand(tag);
      },
      nullptr));
  const qxui::ImageList* images = dxBarManager->Images;

  auto* program = new TBarSubItem(images);
  const auto programMenu = MainMenuRoot->InsertSubMenu(program, -1000, nullptr);
  qxcom::check(programMenu->Set_Caption(qxcom::WideString(u"青霄50(&T)").get()));
  AddEntries(programMenu.get(), ProgramMenu.data(), ProgramMenu.size(), MenuAction.get());

  auto* help = new TBarSubItem(images);
  const auto helpMenu = MainMenuRoot->InsertSubMenu(help, 1000, nullptr);
  qxcom::check(helpMenu->Set_Caption(qxcom::WideString(u"帮助(&H)").get()));
  AddEntries(helpMenu.get(), HelpMenu.data(), HelpMenu.size(), MenuAction.get());
  if (TextToBool(AppValue(QStringLiteral("TestButton")))) AddEntries(helpMenu.get(), &TestEntry, 1, MenuAction.get());

  MainMenuRoot->InsertItem(btnClose, 1000, nullptr);
}

void Tfmqxshell::DoCommand(int32_t Tag) {
  switch (Tag) {
    case 1:
      Quit(false);
      return;
    case 2:
      QDesktopServices::openUrl(QUrl::fromLocalFile(AppValue(QStringLiteral("APPPATH"))));
      return;
    case 3:
      ShowVersionPopup();
      return;
    case 4:
      if (ShowDataDownload) ShowDataDownload();
      return;
    case 5:
      ChangeUser();
      return;
    case 6:
      ShowProgramUpgrade(this);
      return;
    case 8:
      if (LockAccount) LockAccount(BoxOwner());
      return;
    case 9:
      ShowUpdateHistory(true);
      return;
    case 10:
      if (ShowTestWindow) ShowTestWindow(this);
      return;
    case 15:
      close();
      return;
    default:
      break;
  }
  for (const TWebPage& page : WebPages)
    if (page.Tag == Tag) OpenWebAddress(AppValue(QString::fromUtf16(page.Setting)));
}

void Tfmqxshell::ShowVersionPopup() {
  const QString text =
      GetVersionText(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + AppValue(QStringLiteral("MainExeVersion"));
  const qxcom::ComPtr<Iqx2MessageBoxEvent> clicked(new TAboutMessageBoxEvent(this));
  try {
    if (PluginMain && PluginMain->ShowMessage(text.toStdU16String(), 5, clicked.get())) return;
  } catch (const qxcom::OleError&) {
    // no popup: the about box opens at once
  }
  TdlgAbout about(BoxOwner());
  qxui::execBox(about);
}

void Tfmqxshell::ChangeUser() {
  const auto user = PluginService<Iqx2CurrentUser>(IID_Iqx2CurrentUser);
  if (!user || !ChangeUserLogin) return;
  const auto userId = [&] {
    qxcom::WideString id;
    qxcom::check(user->Get_UserID(id.put()));
    return TextOf(id);
  };
  const QString before = userId();
  if (!ChangeUserLogin(BoxOwner()) || userId() == before) return;
  ActivatePage(nullptr);
  CloseAllPages();
  UpdateCaption();
}

void Tfmqxshell::OnQueryToolNeeded() {
  if (QueryTools->CommonTool()) return;
  IvknQueryProcessor* processor = Query.get();
  if (const auto standard = PluginService<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool)) {
    qxcom::check(standard->AddProcessor(processor, 0));
    QueryTools->SetStandardQueryTool(standard.get());
  } else if (const auto common = PluginService<IvknQueryTool>(IID_IvknQueryTool)) {
    qxcom::check(common->AddProcessor(processor, 0));
    QueryTools->SetCommonQueryTool(common.get());
  }
}

void Tfmqxshell::OnQueryToolResult() {
  if (Iqx2StandardQueryTool* standard = QueryTools->StandardTool()) {
    VARIANT_BOOL chosen = VARIANT_FALSE;
    qxcom::check(standard->Get_IsStockSelected(&chosen));
    if (chosen != VARIANT_FALSE) {
      int32_t stock = 0;
      qxcom::check(standard->Get_SelectedStockID(&stock));
      if (const auto kline = PluginService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory)) {
        qxcom::ComPtr<IqxFrame> frame;
        qxcom::check(kline->CreateFrame(99999999, stock, frame.put()));
      }
      return;
    }
    qxcom::check(standard->Get_IsDateSelected(&chosen));
    if (chosen != VARIANT_FALSE) {
      int32_t date = 0;
      qxcom::check(standard->Get_SelectedDate(&date));
      if (const auto browser = PluginService<Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory)) {
        qxcom::ComPtr<IqxFrame> frame;
        qxcom::check(browser->CreateFrame(date, frame.put()));
      }
      return;
    }
  }
  IvknQueryTool* tool = QueryTools->CommonTool();
  if (!tool) return;
  qxcom::ComPtr<IvknQueryProcessor> selected;
  qxcom::check(tool->Get_SelectedProcessor(selected.put()));
  if (selected.get() != static_cast<IvknQueryProcessor*>(Query.get())) return;
  qxcom::WideString text;
  qxcom::check(tool->Get_QueryText(text.put()));
  int32_t index = -1;
  qxcom::check(tool->Get_SelectedIndex(&index));
  Query->Choose(index, text.get());
}
