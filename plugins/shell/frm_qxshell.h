// The main window of the client: pages (the windows of the plug-ins) that
// fill its client area one at a time, a navigation bar at the bottom with one
// button per page, the main menu, a painted background shown when no page is
// active, the caption with version, user and page title, the readiness level
// that the plug-ins report, and the application message hook (page picker,
// Ctrl+F4).
#pragma once

#include "plugins/shell/un_HintMsgManager.h"
#include "plugins/shell/un_qxshelldxBar.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/CMChain.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTimer;
class QToolBar;
class QWindow;
namespace qxui {
class Canvas;
class ImageList;
}  // namespace qxui
class TBarManager;
class TPaintPanel;
class TdxBarFrameButton;
class TqxshellIntf;
class TqxImageList;
class TqxshellQueryProcessor;
class Tqx2QueryToolControls;

// One page: its frame and its button on the navigation bar.
class TqxFrameItem final : public TObject {
 public:
  qxcom::ComPtr<IqxFrame> Frame;
  TdxBarFrameButton* Button = nullptr;
  QAction* ButtonLink = nullptr;  // the button's place on the navigation bar
  QAction* GroupLink = nullptr;   // the separator before it
  // From the start of its close on: the page is neither shown nor closed
  // again, also while its frame's close waits with the events flowing.
  bool Closing = false;
  QString Title() const;
};

// The window that Ctrl+Tab (or the wheel with the right button held) shows
// while the user cycles through the pages.
class TPagePicker {
 public:
  virtual ~TPagePicker() = default;
  virtual void Show(bool Forward) = 0;
  // Closes the picker; with Activate the page chosen in it becomes active.
  virtual void Close(bool Activate) = 0;
  virtual bool IsShown() const = 0;
};

class Tfmqxshell final : public QMainWindow {
 public:
  explicit Tfmqxshell(QWidget* Parent = nullptr);
  ~Tfmqxshell() override;

  // The window as its interfaces (Iqxshell, IqxFrameManager, Iqx2AppHook).
  qxcom::ComPtr<Iqxshell> Shell() const;
  qxcom::ComPtr<Tqx2SubMenuItem> MainMenu() const { return MainMenuRoot; }

  // Iqxshell and IqxFrameManager, as the interfaces run them.
  uint32_t ReadyLevel() const { return ReadyLevel_; }
  void SetReadyLevel(uint32_t Value);
  int32_t AddFrame(IqxFrame* Frame);
  void RemoveFrame(IqxFrame* Frame);
  int32_t PageCount() const { return Pages.GetCount(); }
  qxcom::ComPtr<IqxFrame> FrameAt(int32_t Index) const;
  qxcom::ComPtr<IqxFrame> ActiveFrame() const;
  void ActivateFrame(IqxFrame* Frame);
  void UpdateFrame(IqxFrame* Frame);
  bool ProcessMessage(Tqx2AppMessage& Message);

  // Shows the page (null: the background).
  void ActivatePage(TqxFrameItem* Item);
  TqxFrameItem* PageAt(int32_t Index) const;
  static QString GetVersionText(const QString& Separator);
  void UpdateCaption();

  // The start command line: the program name is dropped and the rest goes to
  // the command-line processor manager (an empty rest retries waiting ones).
  void ProcessStartCommandLine(const QStringList& Arguments);
  // Opens the change history of the program folder; when it is missing a
  // message says so when asked to.
  void ShowUpdateHistory(bool ShowMessage);

  // The menu commands of the page menu and the close button.
  void CloseActivePage();
  void ClosePopupPage();
  void CloseOtherPages();
  void CloseAllPages();
  void ToggleBackground();
  // Opens the page menu for the page of a navigation button; none for a page
  // whose close is under way.
  void PopupPageMenu(TqxFrameItem* Item, const QPoint& GlobalPos);

  void SetPagePicker(std::unique_ptr<TPagePicker> Picker);
  TPagePicker* Picker() const { return PagePicker.get(); }
  // Asked before the window closes (the exit confirmation); without it the
  // window closes.
  std::function<bool()> ConfirmClose;
  // The end of the program: closing the window (after the exit
  // confirmation), the menu's "退出(&X)", an upgrade handed over and the
  // session's end (the application's Quit event). Once it goes on it is not
  // asked again and nothing new starts: the windows hide, the work in
  // progress is cancelled (CancelWork), and the application's loop ends once
  // no work runs any more (WorkRunning) and no wait of a window is nested in
  // the loop, so that what runs below the loop's current event (a download in
  // this thread, say) ends first. Asked before the application's loop runs,
  // it ends that loop once it does; a wait before it ends by itself.
  void Quit(bool Ask);
  bool Quitting() const { return QuitPoll != nullptr; }
  std::function<void()> CancelWork;
  std::function<bool()> WorkRunning;
  // The owner of the boxes this window asks, so that they open above every
  // window of ours the user can see: the one shown that stays on top, else
  // one shown without being modal (among equals the one active last); this
  // window without them.
  QWidget* BoxOwner();
  // Shows the account lock owned by the given window; true when it locked.
  std::function<bool(QWidget* Owner)> LockAccount;
  // Shows the login for a change of user; true when somebody logged in.
  std::function<bool(QWidget* Owner)> ChangeUserLogin;
  // Opens the test window of the "测试" entry; without it the entry does
  // nothing.
  std::function<void(QWidget* Owner)> ShowTestWindow;
  // Shows the data download manager of the "数据接收" entry.
  std::function<void()> ShowDataDownload;

  // The commands of the built-in menus, by their tags.
  void DoCommand(int32_t Tag);
  void ChangeUser();
  void ShowVersionPopup();
  qxcom::ComPtr<IqxImageList> ImageListIntf() const;

  // The keyboard query on the background: the tool is asked for when first
  // needed; a chosen stock opens the K-line window, a date the market
  // browser, a command word goes to its processor.
  Tqx2QueryToolControls* QueryControls() const { return QueryTools; }
  TqxshellQueryProcessor* QueryProcessor() const { return Query.get(); }
  void OnQueryToolNeeded();
  void OnQueryToolResult();

  // The hint popups: they lie on the page area above the pages.
  THintMsgManager& HintManager() { return Hints; }
  QWidget* PopupArea() const { return PageHost; }
  // The window's image list (menus, page buttons, page picker).
  const qxui::ImageList& Images() const;

  TPaintPanel* Background() const { return pnlBG; }
  QToolBar* NavigationBar() const { return mdiBar; }
  QMenu* PageMenu() const { return ppmSys; }
  QAction* PopupCloseButton() const { return btnPopupClose; }

 protected:
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  QMenu* createPopupMenu() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateBars();
  void CreatePageMenu();
  void BuildMainMenu();
  void PlaceBeneathPopups(QWidget* Control);
  void SelectNextPage();
  void ClosePage(TChainItem* Node);
  // The first page from position From on that is not being closed.
  TChainItem* FirstOpenPage(int32_t From) const;
  void ReleasePageFrame(TqxFrameItem* Item);
  void ReleasePageButton(TqxFrameItem* Item);
  TChainItem* FindPage(IqxFrame* Frame) const;
  void OnPageButtonReleased(TqxFrameItem* Item, bool Down);
  void PaintBackground(qxui::Canvas& Canvas, bool& Done);
  QRect BackgroundRect() const;
  void EndLoopWhenIdle();
  void OnApplicationQuit();
  void NoteActive(QWindow* Window);

  qxcom::ComPtr<Iqx2AppContext> AppContext;
  qxcom::ComPtr<TqxshellIntf> Intf;
  QToolBar* mdiBar = nullptr;
  QWidget* PageHost = nullptr;
  TPaintPanel* pnlBG = nullptr;
  QMenu* ppmSys = nullptr;
  QAction* btnPopupClose = nullptr;
  QAction* btnPopupCloseOther = nullptr;
  QAction* btnPopupCloseAll = nullptr;
  QAction* bbtnBackGround = nullptr;
  QPointer<TBarItem> btnClose;
  std::unique_ptr<TBarManager> dxBarManager;
  TBarManager* PreviousBarManager = nullptr;
  std::unique_ptr<TBarLinks> MainMenuLinks;
  qxcom::ComPtr<Tqx2SubMenuItem> MainMenuRoot;
  TChain Pages{true};
  TqxFrameItem* PopupPage = nullptr;  // the page menu's page; never one whose close is under way
  TqxFrameItem* ActivePage = nullptr;
  bool PopupFromButton = false;
  std::unique_ptr<TPagePicker> PagePicker;
  qxcom::ComPtr<TqxImageList> WindowImages;
  qxcom::ComPtr<Iqx2MenuAction> MenuAction;
  Tqx2QueryToolControls* QueryTools = nullptr;
  qxcom::ComPtr<TqxshellQueryProcessor> Query;
  THintMsgManager Hints{[this] { return BackgroundRect(); }};
  uint32_t ReadyLevel_ = 1;
  bool Destroying = false;
  QTimer* QuitPoll = nullptr;  // from the quit on
  bool LoopEndAsked = false;   // once nothing runs any more
  std::vector<QPointer<QWindow>> ActiveOrder;  // our windows, the one active last first
};
