/*
 * The main window: plug-in pages (frames) stacked over a painted background, with a bottom bar of
 * page buttons, a page menu, a main menu and hint popups. TqxshellIntf exposes the window to
 * plug-ins through COM interfaces and forwards each call to the window while it lives. Pages sit
 * in a chain that activation reorders, putting the active page at index 0. A closing page is first
 * marked Closing, so closes made again while it goes skip it; then its frame and button are
 * released. Quitting hides the window, cancels work and polls every 20 ms until the work is idle
 * and no nested loop remains, then ends the application loop.
 */
#include "plugins/shell/frm_qxshell.h"

#include "platform/ui/canvas.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/menu_bar_style.h"
#include "plugins/shell/dlg_BeforeClose.h"
#include "plugins/shell/dlg_ExportKey.h"
#include "plugins/shell/dlg_Login.h"
#include "plugins/shell/dlg_SelectFrames.h"
#include "plugins/shell/un_FrameButton.h"
#include "plugins/shell/un_ShellPictures.h"
#include "plugins/shell/un_qxImageList.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellQuery.h"
#include "plugins/shell/un_qxshellText.h"
#include "qx2base/frames/PaintPanel.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace {

// Virtual-key codes and mouse-key flags of the message records.
constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A;
constexpr int32_t VK_TAB = 0x09, VK_CONTROL = 0x11, VK_F4 = 0x73, MK_RBUTTON = 0x02;

// Rethrows to read the message, which is taken as UTF-8; anything that is not a std::exception
// gets a fixed text.
QString ErrorText(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

// Reads one string property of a frame through the given getter; a failing HRESULT is raised by
// check.
QString FrameText(IqxFrame* Frame, HRESULT (IqxFrame::*Read)(BSTR*)) {
  qxcom::WideString text;
  qxcom::check((Frame->*Read)(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

// The frame hands its control over as an integer; 0 gives null, which callers treat as a frame
// without a widget.
QWidget* ControlOf(IqxFrame* Frame) {
  intptr_t control = 0;
  qxcom::check(Frame->Get_DControl(&control));
  return reinterpret_cast<QWidget*>(control);
}

// The program's own arguments joined into one line, each one quoted when it
// is empty or holds a blank, as a second start forwards them.
QString CommandText(const QStringList& Arguments) {
  // For example {"/a", "", "b c"} becomes /a "" "b c"; an empty list gives an empty string.
  QStringList parts;
  for (const QString& argument : Arguments)
    parts << (argument.isEmpty() || argument.contains(u' ') ? u'"' + argument + u'"' : argument);
  return parts.join(u' ').trimmed();
}

}  // namespace

// ---------------------------------------------------------------------------
// The window's interfaces
// ---------------------------------------------------------------------------

class TqxshellIntf final : public TDispatchedObject<TqxshellIntf, Iqx2AppHook, IqxFrameManager, Iqxshell> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxshellIntf> interfaceTable[] = {
      qxcom::interfaceEntry<TqxshellIntf, Iqx2AppHook>(IID_Iqx2AppHook),
      qxcom::interfaceEntry<TqxshellIntf, IqxFrameManager>(IID_IqxFrameManager),
      qxcom::interfaceEntry<TqxshellIntf, Iqxshell>(IID_Iqxshell)};

  explicit TqxshellIntf(Tfmqxshell* Window) : Window(Window) {}

  HRESULT ProcessMessage(Tqx2AppMessage* Msg, VARIANT_BOOL* Handled) override {
    return safeCall([&] {
      // Handled is set only when the window takes the message; a null message is left alone.
      if (Msg && Live().ProcessMessage(*Msg)) *Handled = VARIANT_TRUE;
    });
  }

  HRESULT AddFrame(IqxFrame* Frame, int32_t* Result) override {
    return safeCall([&] { *Result = Live().AddFrame(Frame); });
  }
  HRESULT RemoveFrame(IqxFrame* Frame) override {
    return safeCall([&] { Live().RemoveFrame(Frame); });
  }
  HRESULT Get_Count(int32_t* Result) override {
    return safeCall([&] { *Result = Live().PageCount(); });
  }
  HRESULT Get_Frames(int32_t Index, IqxFrame** Result) override {
    return safeCall([&] { *Result = Live().FrameAt(Index).detach(); });
  }
  HRESULT Get_ActiveFrame(IqxFrame** Result) override {
    return safeCall([&] { *Result = Live().ActiveFrame().detach(); });
  }
  HRESULT ActivateFrame(IqxFrame* Frame) override {
    return safeCall([&] { Live().ActivateFrame(Frame); });
  }
  HRESULT UpdateFrame(IqxFrame* Frame) override {
    return safeCall([&] { Live().UpdateFrame(Frame); });
  }

  HRESULT Get_FrameManager(IqxFrameManager** Result) override {
    return safeCall([&] {
      // Called only so that a destroyed window raises an error; this object is itself the frame
      // manager.
      Live();
      *Result = qxcom::ComPtr<IqxFrameManager>(this).detach();
    });
  }
  HRESULT Get_MainMenu(Iqx2SubMenuItem** Result) override {
    return safeCall([&] { *Result = qxcom::ComPtr<Iqx2SubMenuItem>(Live().MainMenu()->SubMenuIntf()).detach(); });
  }
  HRESULT Get_ReadyLevel(int32_t* Result) override {
    return safeCall([&] { *Result = static_cast<int32_t>(Live().ReadyLevel()); });
  }
  HRESULT SetReadyLevel(int32_t Level) override {
    return safeCall([&] { Live().SetReadyLevel(static_cast<uint32_t>(Level)); });
  }

 private:
  Tfmqxshell& Live() const {
    // The QPointer clears itself when the window is destroyed, so every call through the
    // interfaces fails from then on.
    if (!Window) throw qxcom::OleError(E_UNEXPECTED, u"主窗口已经关闭");
    return *Window;
  }

  QPointer<Tfmqxshell> Window;
};

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

QString TqxFrameItem::Title() const {
  try {
    // A frame without a title, or one whose title cannot be read, gives an empty string, so
    // logging and the caption never fail on it.
    return Frame ? FrameText(Frame.get(), &IqxFrame::Get_Title) : QString();
  } catch (...) {
    return {};
  }
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

Tfmqxshell::Tfmqxshell(QWidget* Parent) : QMainWindow(Parent), Intf(new TqxshellIntf(this)) {
  setObjectName(QStringLiteral("fmqxshell"));
  setWindowTitle(QStringLiteral("青霄50 2.0"));
  setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  resize(782, 536);

  AppContext = ShellAppContext();
  // As an application hook, Intf receives the messages that ProcessMessage filters; the destructor
  // removes it.
  if (AppContext) AppContext->AddHook(Intf.get());
  // The ready level starts at 1 and SetReadyLevel only raises it.
  ReadyLevel_ = 1;

  GetResourceDialog();
  WindowImages = qxcom::ComPtr<TqxImageList>(new TqxImageList(dlgResGlobal()->imgTools16));
  dxBarManager = std::make_unique<TBarManager>();
  dxBarManager->Images = WindowImages->GetImageList();
  // The resource dialog's previous bar manager is kept so the destructor can restore it.
  PreviousBarManager = dlgResGlobal()->SetBarManager(dxBarManager.get());

  PageHost = new QWidget(this);
  auto* stack = new QStackedLayout(PageHost);
  // All pages stay shown in the stack; the one raised last is seen, and the background panel lies
  // beneath them when no page is active.
  stack->setStackingMode(QStackedLayout::StackAll);
  pnlBG = new TPaintPanel(PageHost);
  pnlBG->setObjectName(QStringLiteral("pnlBG"));
  pnlBG->setFrameShape(QFrame::NoFrame);
  pnlBG->OnCustomDraw = [this](qxui::Canvas& Canvas, bool& Done) { PaintBackground(Canvas, Done); };
  stack->addWidget(pnlBG);
  // The filter sees the background's resizes, which lay out the hint popups again.
  pnlBG->installEventFilter(this);
  setCentralWidget(PageHost);

  CreatePageMenu();
  CreateBars();
  BuildMainMenu();
  UpdateCaption();
  PagePicker = std::make_unique<TdlgSelectFrames>(this);
  Query = qxcom::ComPtr<TqxshellQueryProcessor>(new TqxshellQueryProcessor(&ShellCmdLineManager));
  QueryTools = new Tqx2QueryToolControls(this);
  // The page area: typing on the background, or on a page that leaves the
  // keys alone, opens the keyboard query tool.
  QueryTools->Add(PageHost);
  QueryTools->OnBeforeQuery = [this](QObject*) { OnQueryToolNeeded(); };
  QueryTools->OnQueryDone = [this](QObject*) { OnQueryToolResult(); };
  LockAccount = [](QWidget* Owner) {
    TdlgExportKey lock(Owner);
    return qxui::execBox(lock) == QDialog::Accepted;
  };
  ChangeUserLogin = [](QWidget* Owner) {
    TdlgLoginEx login(Owner, false);
    return qxui::execBox(login) == QDialog::Accepted;
  };
  ConfirmClose = [this] {
    TdlgBeforeClose confirmation(BoxOwner(), LockAccount);
    return qxui::execBox(confirmation) == QDialog::Accepted;
  };
  // Every box of the program opens where this window's own do.
  qxui::setBoxOwnerChoice(*this, [this] { return BoxOwner(); });
  // The session's end and the quit's own request reach the window as the
  // application's Quit event.
  qApp->installEventFilter(this);
  // Every activated window is recorded, so BoxOwner can find the one active last.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* Window) { NoteActive(Window); });
}

Tfmqxshell::~Tfmqxshell() {
  // From here ClosePage does not activate another page.
  Destroying = true;
  qxui::endBoxOwnerChoice(*this);
  PagePicker.reset();
  // The popups go before their manager; their boxes learn that they closed.
  for (THintMsgPopup* popup : Hints.Popups()) {
    Hints.Remove(popup);
    delete popup;
  }
  // The bar manager is restored only while the resource dialog still exists.
  if (dlgResGlobal()) dlgResGlobal()->SetBarManager(PreviousBarManager);
  ReleaseResourceDialog();
  // With no active page, each ClosePage below only releases its page.
  ActivePage = nullptr;
  while (TChainItem* node = FirstOpenPage(0)) ClosePage(node);
  MainMenuRoot.reset();
  MainMenuLinks.reset();
  if (AppContext) AppContext->RemoveHook(Intf.get());
}

qxcom::ComPtr<Iqxshell> Tfmqxshell::Shell() const { return qxcom::ComPtr<Iqxshell>(Intf); }

void Tfmqxshell::CreatePageMenu() {
  const qxui::ImageList& images = *dxBarManager->Images;
  ppmSys = new QMenu(this);
  btnPopupClose = ppmSys->addAction(images.icon(qxui::tiClose), QStringLiteral("关闭(&C)"));
  btnPopupClose->setToolTip(QStringLiteral("关闭"));
  ppmSys->addSeparator();
  btnPopupCloseAll = ppmSys->addAction(QStringLiteral("关闭全部"));
  btnPopupCloseAll->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
  btnPopupCloseOther = ppmSys->addAction(QStringLiteral("关闭其他"));
  btnPopupCloseOther->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
  ppmSys->addSeparator();
  bbtnBackGround = ppmSys->addAction(QStringLiteral("显示背景"));
  bbtnBackGround->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  for (QAction* action : {btnPopupCloseAll, btnPopupCloseOther, bbtnBackGround}) {
    action->setToolTip(action->text());
    addAction(action);  // the shortcuts work while the menu is closed
  }
  connect(btnPopupClose, &QAction::triggered, this, [this] { ClosePopupPage(); });
  connect(btnPopupCloseOther, &QAction::triggered, this, [this] { CloseOtherPages(); });
  connect(btnPopupCloseAll, &QAction::triggered, this, [this] { CloseAllPages(); });
  connect(bbtnBackGround, &QAction::triggered, this, [this] { ToggleBackground(); });
  connect(ppmSys, &QMenu::aboutToShow, this, [this] {
    // A menu opened from a page button already has its page set by PopupPageMenu; otherwise it
    // acts on the active page.
    if (PopupFromButton) return;
    PopupPage = ActivePage;
    btnPopupClose->setText(ActivePage ? QStringLiteral("关闭 ") + ActivePage->Button->text() : QStringLiteral("关闭"));
  });
  // The chosen command runs after the menu has closed: forget the page after it.
  connect(ppmSys, &QMenu::aboutToHide, this, [this] {
    QTimer::singleShot(0, this, [this] {
      PopupPage = nullptr;
      PopupFromButton = false;
    });
  });
}

void Tfmqxshell::CreateBars() {
  const QFont barFont = qxui::makeFont(QStringLiteral("微软雅黑"), -12);
  menuBar()->setObjectName(QStringLiteral("主菜单"));
  menuBar()->setFont(barFont);
  qxui::showCaptionsBesideImages(menuBar());
  menuBar()->hide();
  MainMenuLinks = std::make_unique<TBarLinks>(menuBar(), dxBarManager->Images);
  MainMenuRoot = CreateMainMenuRoot(MainMenuLinks.get());

  mdiBar = new QToolBar(QStringLiteral("窗口导航栏"), this);
  mdiBar->setObjectName(QStringLiteral("mdiBar"));
  mdiBar->setFont(barFont);
  mdiBar->setMovable(false);
  mdiBar->setFloatable(false);
  mdiBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mdiBar->setIconSize(QSize(16, 16));
  addToolBar(Qt::BottomToolBarArea, mdiBar);
  mdiBar->hide();

  btnClose = new TBarItem(dxBarManager->Images);
  btnClose->setText(QStringLiteral("关闭(&C)"));
  btnClose->setToolTip(QStringLiteral("关闭"));
  btnClose->SetImageIndex(qxui::tiClose);
  btnClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  btnClose->RightAligned = true;
  // The close button closes the active page, and its drop-down opens the page menu.
  btnClose->DropDown = ppmSys;
  connect(btnClose, &QAction::triggered, this, [this] { CloseActivePage(); });
}

QMenu* Tfmqxshell::createPopupMenu() { return nullptr; }  // bars cannot be hidden

const qxui::ImageList& Tfmqxshell::Images() const { return WindowImages->List(); }

qxcom::ComPtr<IqxImageList> Tfmqxshell::ImageListIntf() const { return qxcom::ComPtr<IqxImageList>(WindowImages); }

QRect Tfmqxshell::BackgroundRect() const { return pnlBG->geometry(); }

// A resized background lays the hint popups out again from the right. The
// application's Quit event is the window's to answer.
bool Tfmqxshell::eventFilter(QObject* Watched, QEvent* Event) {
  // The Quit event is consumed here, so only OnApplicationQuit decides whether the loop ends.
  if (Watched == qApp && Event->type() == QEvent::Quit) {
    OnApplicationQuit();
    return true;
  }
  if (Watched == pnlBG && Event->type() == QEvent::Resize) {
    try {
      // A failed relayout is logged and the resize carries on.
      Hints.Relayout();
    } catch (...) {
      ShellLog(QStringLiteral("提示消息内部错误"));
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// Showing and closing
// ---------------------------------------------------------------------------

// A page that draws through OpenGL (a web page) makes Qt build the shown
// window's native window anew, which starts in the normal state: the new
// one takes the window's state, a maximised window stays maximised.
bool Tfmqxshell::event(QEvent* Event) {
  if (Event->type() == QEvent::WinIdChange) {
    // The Active flag is not a state that can be set; the native window is changed only when its
    // states differ.
    const Qt::WindowStates state = windowState() & ~Qt::WindowActive;
    if (QWindow* handle = windowHandle(); handle && handle->windowStates() != state) handle->setWindowStates(state);
  }
  return QMainWindow::event(Event);
}

void Tfmqxshell::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Only a show made by the program, not one the window system sends, shows the bars, schedules
  // the start command line and maximises.
  if (Event->spontaneous()) return;
  mdiBar->show();
  menuBar()->show();
  // The plug-ins register their command-line processors once the window
  // exists, before the message loop runs: the start command line goes to them
  // from the loop.
  QTimer::singleShot(0, this, [this] { ProcessStartCommandLine(QCoreApplication::arguments()); });
  setWindowState(windowState() | Qt::WindowMaximized);
}

void Tfmqxshell::ProcessStartCommandLine(const QStringList& Arguments) {
  try {
    const auto manager = PluginService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
    if (!manager) {
      ShellLog(QStringLiteral("找不到命令行管理器"));
      return;
    }
    // The program path is dropped; an empty rest is still handed to the manager, which then checks
    // command lines not yet processed.
    const QString rest = CommandText(Arguments.mid(1));
    ShellLog(rest.isEmpty() ? QStringLiteral("检查尚未处理的命令行") : QStringLiteral("处理启动命令行：") + rest);
    qxcom::check(manager->ProcessCmdLine(WideOf(rest).get()));
    // /ShowUpdate anywhere in the line opens the update history, without a message when the file
    // is missing.
    if (rest.contains(QStringLiteral("/ShowUpdate"))) ShowUpdateHistory(false);
  } catch (...) {
    // The window opens whatever the start command line does.
  }
}

void Tfmqxshell::ShowUpdateHistory(bool ShowMessage) {
  qxcom::WideString folder;
  // The application path is used as a prefix, so it must end with a separator; without AppContext
  // the file name stays relative.
  if (AppContext) qxcom::check(AppContext->Get_Value(WideOf(QStringLiteral("APPPATH")).get(), folder.put()));
  const QString file = QString::fromStdU16String(folder.toUtf16()) + QStringLiteral("History21.txt");
  if (QFileInfo::exists(file))
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  else if (ShowMessage)
    qxui::messageBox(BoxOwner(), QStringLiteral("更新历史记录文件找不到。"), qxui::applicationTitle(),
                     qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

// The window only hides: it goes once the application's loop has ended.
void Tfmqxshell::closeEvent(QCloseEvent* Event) {
  // Qt does not close the window: Quit hides it and ends the program once the work has stopped.
  Event->ignore();
  Quit(true);
}

void Tfmqxshell::Quit(bool Ask) {
  // Once quitting, further closes and quits are ignored.
  if (Quitting()) return;
  // With Ask false, or no ConfirmClose, the program ends without asking; a refused confirmation
  // keeps it running.
  if (Ask && ConfirmClose && !ConfirmClose()) return;
  if (Quitting()) return;  // ended while the confirmation was open
  ShellLog(QStringLiteral("退出青霄50：结束正在进行的任务"));
  QuitPoll = new QTimer(this);
  connect(QuitPoll, &QTimer::timeout, this, [this] { EndLoopWhenIdle(); });
  if (PagePicker) PagePicker->Close(false);
  hide();
  // CancelWork asks the running work to stop; the poll then waits for it.
  if (CancelWork) CancelWork();
  QuitPoll->start(20);
}

void Tfmqxshell::EndLoopWhenIdle() {
  // Work still running: the next poll checks again.
  if (WorkRunning && WorkRunning()) return;
  // A loop level above 1 is a nested loop (a modal dialog or a wait), which must end before the
  // application loop can.
  if (QThread::currentThread()->loopLevel() > 1) {
    // A dialog or box left open (the upgrade that ends the program from its
    // own dialog) closes as by Esc; a wait ends by itself.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    return;
  }
  // Only the application's loop takes the request (it comes back as the
  // application's Quit event): before that loop runs, the loop here is a wait
  // of the start, which ends by itself, and the poll goes on.
  LoopEndAsked = true;
  QCoreApplication::quit();
}

// The session ends (the desktop logs out): the program ends without asking.
// Asked by the quit itself, the application's loop ends.
void Tfmqxshell::OnApplicationQuit() {
  // A Quit event before quitting began, such as at the session's end, starts the quit without
  // asking; the loop goes on until the poll asks.
  if (!Quitting()) {
    Quit(false);
    return;
  }
  // A Quit event during the quit that the poll did not ask for is ignored.
  if (!LoopEndAsked) return;
  LoopEndAsked = false;
  QuitPoll->stop();
  ShellLog(QStringLiteral("退出青霄50：任务已经结束"));
  // Because the filter consumed the Quit event, exit is what ends the loop.
  QCoreApplication::exit(0);
}

void Tfmqxshell::NoteActive(QWindow* Window) {
  if (!Window) return;
  // Dead windows and the window's earlier entry are removed, and it goes to the front, so the
  // front is the most recent.
  std::erase_if(ActiveOrder, [Window](const QPointer<QWindow>& Known) { return !Known || Known == Window; });
  ActiveOrder.insert(ActiveOrder.begin(), Window);
}

QWidget* Tfmqxshell::BoxOwner() {
  // Above the others: what stays on top; among equals the one active last,
  // which a window manager raised last.
  const auto rank = [this](QWidget* Window) {
    const auto active = std::find(ActiveOrder.begin(), ActiveOrder.end(), Window->windowHandle());
    // With ActiveOrder [A, B, C], A ranks 3 and C 1, and a window never active ranks 0; the pair
    // compares stays-on-top first, then recency.
    const auto recency = static_cast<int>(ActiveOrder.end() - active);  // 0: never active
    return std::pair(Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), recency);
  };
  QWidget* owner = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = window->windowType();
    // The window itself, hidden, minimised and modal windows and anything that is not a plain
    // window, dialog or tool window cannot own boxes.
    if (window == this || !window->isVisible() || window->isMinimized() || window->isModal() ||
        (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
      continue;
    if (!owner || rank(window) > rank(owner)) owner = window;
  }
  // With no other candidate this window owns the boxes.
  return owner ? owner : this;
}

// ---------------------------------------------------------------------------
// Caption and readiness
// ---------------------------------------------------------------------------

QString Tfmqxshell::GetVersionText(const QString& Separator) {
  return QStringLiteral("青霄50 2.1.11") + Separator + QStringLiteral("[111218.") + QStringLiteral("0") +
         QStringLiteral("]");
}

void Tfmqxshell::UpdateCaption() {
  QString caption = GetVersionText(QStringLiteral(" "));
  // Without a current-user service the caption shows no user name.
  if (const auto user = PluginService<Iqx2CurrentUser>(IID_Iqx2CurrentUser)) {
    qxcom::WideString name;
    qxcom::check(user->Get_UserName(name.put()));
    caption += QStringLiteral(" [") + QString::fromStdU16String(name.toUtf16()) + QStringLiteral("]");
  }
  if (ActivePage) caption += QStringLiteral(" -- [") + ActivePage->Title() + QStringLiteral("]");
  setWindowTitle(caption);
}

void Tfmqxshell::SetReadyLevel(uint32_t Value) {
  // Values up to 300 are ignored; otherwise the level is the remainder by 300, kept only when
  // above the current one: 305 gives 5, while 600 gives 0 and is ignored.
  if (Value <= 300) return;
  const uint32_t level = Value % 300;
  if (level <= ReadyLevel_) return;
  ReadyLevel_ = level;
  UpdateCaption();
}

// ---------------------------------------------------------------------------
// The page model
// ---------------------------------------------------------------------------

TqxFrameItem* Tfmqxshell::PageAt(int32_t Index) const {
  // An index out of range gives a null node and so no page.
  const TChainItem* node = Pages.GetItem(Index);
  return node ? static_cast<TqxFrameItem*>(node->GetData()) : nullptr;
}

TChainItem* Tfmqxshell::FindPage(IqxFrame* Frame) const {
  for (TChainItem* node = Pages.GetFirst(); node; node = node->GetNext())
    if (static_cast<TqxFrameItem*>(node->GetData())->Frame.get() == Frame) return node;
  return nullptr;
}

qxcom::ComPtr<IqxFrame> Tfmqxshell::FrameAt(int32_t Index) const {
  const TqxFrameItem* item = PageAt(Index);
  return item ? item->Frame : qxcom::ComPtr<IqxFrame>();
}

qxcom::ComPtr<IqxFrame> Tfmqxshell::ActiveFrame() const {
  return ActivePage ? ActivePage->Frame : qxcom::ComPtr<IqxFrame>();
}

int32_t Tfmqxshell::AddFrame(IqxFrame* Frame) {
  // A null frame is not added and gives -1.
  if (!Frame) return -1;
  auto item = std::make_unique<TqxFrameItem>();
  item->Frame = qxcom::ComPtr<IqxFrame>(Frame);
  // The page fills the client area behind the others until it is activated.
  if (QWidget* control = ControlOf(Frame)) {
    control->setAutoFillBackground(true);  // a page covers what lies beneath it
    // Hidden while added, then lowered beneath its siblings, so the background and the shown page
    // keep covering the new page until it is activated.
    control->hide();
    static_cast<QStackedLayout*>(PageHost->layout())->addWidget(control);
    control->lower();
    control->show();
  }
  // Initialisation runs once the control is in the stack; a failure raises before any button
  // exists.
  qxcom::check(Frame->DoInitialize());

  int32_t image = -1;
  qxcom::check(Frame->Get_ImageIndex(&image));
  auto* button = new TdxBarFrameButton;
  // A negative image index gives a button without an icon.
  button->SetLook(FrameText(Frame, &IqxFrame::Get_Caption), image >= 0 ? dxBarManager->Images->icon(image) : QIcon());
  button->setChecked(false);
  TqxFrameItem* page = item.get();
  // The handlers hold the page pointer; ReleasePageButton clears them before the page goes.
  button->OnReleased = [this, page](bool Down) { OnPageButtonReleased(page, Down); };
  button->OnDoubleClick = [this, page] { ClosePage(Pages.FindChainItem(page)); };
  button->OnPopup = [this, page](const QPoint& Pos) { PopupPageMenu(page, Pos); };
  page->Button = button;
  // Each page brings a separator and its button to the bar; both actions go when the page closes.
  page->GroupLink = mdiBar->addSeparator();
  page->ButtonLink = mdiBar->addWidget(button);
  // The chain takes the page and returns the index from Add.
  return Pages.Add(item.release());
}

void Tfmqxshell::RemoveFrame(IqxFrame* Frame) {
  if (TChainItem* node = FindPage(Frame)) ClosePage(node);
}

void Tfmqxshell::ActivateFrame(IqxFrame* Frame) {
  if (!Frame) {
    ActivatePage(nullptr);
  } else if (TChainItem* node = FindPage(Frame)) {
    ActivatePage(static_cast<TqxFrameItem*>(node->GetData()));
  }
}

void Tfmqxshell::UpdateFrame(IqxFrame* Frame) {
  TChainItem* node = FindPage(Frame);
  if (!node) return;
  auto* item = static_cast<TqxFrameItem*>(node->GetData());
  int32_t image = -1;
  qxcom::check(Frame->Get_ImageIndex(&image));
  item->Button->SetLook(FrameText(Frame, &IqxFrame::Get_Caption),
                        image >= 0 ? dxBarManager->Images->icon(image) : QIcon());
  if (item == ActivePage) UpdateCaption();
}

void Tfmqxshell::ActivatePage(TqxFrameItem* Item) {
  // Activating the active page or a closing one does nothing; null shows the background.
  if (Item == ActivePage || (Item && Item->Closing)) return;
  if (PagePicker) PagePicker->Close(false);
  if (ActivePage) {
    // The page leaving is told before it is hidden; a failure raises with ActivePage unchanged.
    qxcom::check(ActivePage->Frame->DoBeforeHide());
    ActivePage->Button->setChecked(false);
  }
  ActivePage = Item;
  if (Item) {
    // The activated page moves to index 0, which ToggleBackground and CloseOtherPages rely on.
    Pages.MoveToFirst(Pages.FindChainItem(Item));
    Item->Button->setChecked(true);
    if (QWidget* control = ControlOf(Item->Frame.get())) {
      control->setVisible(true);
      PlaceBeneathPopups(control);
    }
    qxcom::check(Item->Frame->DoAfterShow());
  } else {
    PlaceBeneathPopups(pnlBG);
    // Focus moves to the background so typing there reaches the keyboard query tool.
    pnlBG->setFocus(Qt::OtherFocusReason);
  }
  UpdateCaption();
}

// The shown page lies above every other page and the background, beneath the
// hint popups.
void Tfmqxshell::PlaceBeneathPopups(QWidget* Control) {
  Control->raise();
  // Raising the popups after the page keeps them above it.
  for (THintMsgPopup* popup : Hints.Popups())
    if (auto* widget = dynamic_cast<QWidget*>(popup)) widget->raise();
}

void Tfmqxshell::SelectNextPage() {
  const int32_t count = Pages.GetCount();
  if (count == 0) return;
  // With one page, the command toggles between that page and the background.
  if (count == 1) {
    ActivatePage(ActivePage ? nullptr : PageAt(0));
    return;
  }
  // From the background the last page in the chain is shown.
  if (!ActivePage) {
    ActivatePage(PageAt(count - 1));
    return;
  }
  const TChainItem* active = Pages.FindChainItem(ActivePage);
  const TChainItem* previous = active ? active->GetPrev() : nullptr;
  // With pages [A, B, C] and A active at index 0, A has no previous node, so C, the last, is
  // activated.
  ActivatePage(previous ? static_cast<TqxFrameItem*>(previous->GetData()) : PageAt(count - 1));
}

void Tfmqxshell::ClosePage(TChainItem* Node) {
  if (!Node) return;
  auto* item = static_cast<TqxFrameItem*>(Node->GetData());
  if (item->Closing) return;  // its close is under way
  item->Closing = true;
  // A menu command pending for this page is dropped, so it cannot act on a released page.
  if (item == PopupPage) PopupPage = nullptr;
  if (item == ActivePage) {
    // During destruction no other page is activated or told to show.
    if (Destroying) {
      ActivePage = nullptr;
    } else {
      SelectNextPage();
      // The page picked next may be going as well: then the background.
      if (item == ActivePage) ActivatePage(nullptr);
    }
  }
  ReleasePageFrame(item);
  ReleasePageButton(item);
  delete Node;
}

TChainItem* Tfmqxshell::FirstOpenPage(int32_t From) const {
  for (TChainItem* node = Pages.GetItem(From); node; node = node->GetNext())
    if (!static_cast<TqxFrameItem*>(node->GetData())->Closing) return node;
  return nullptr;
}

void Tfmqxshell::ReleasePageFrame(TqxFrameItem* Item) {
  if (!Item->Frame) return;
  // The title is read while the frame still exists, for the log messages.
  const QString title = Item->Title();
  const auto logFailure = [&](const std::function<void()>& Step) {
    try {
      Step();
    } catch (...) {
      ShellLog(QStringLiteral("删除子窗口（") + title + QStringLiteral("）时出错：") +
               ErrorText(std::current_exception()));
    }
  };
  logFailure([&] {
    VARIANT_BOOL canClose = VARIANT_TRUE;
    // The frame is asked to close with the force flag set; a failure is logged and the release
    // goes on.
    qxcom::check(Item->Frame->QueryClose(VARIANT_TRUE, &canClose));
  });
  // A frame that failed to close leaves the window all the same.
  logFailure([&] {
    // Taking the control out of the stack removes it from the window.
    if (QWidget* control = ControlOf(Item->Frame.get())) control->setParent(nullptr);
  });
  // The frame reference is dropped even if the steps above failed.
  Item->Frame.reset();
}

void Tfmqxshell::ReleasePageButton(TqxFrameItem* Item) {
  if (!Item->Button) return;
  const QString caption = Item->Button->text();
  // The handlers are cleared first, so late events on the button no longer reach the closing page.
  Item->Button->ClearHandlers();
  try {
    // The button may be the one whose double click closes the page, or hold
    // the mouse: it goes once its events have been handled.
    for (QAction* link : {Item->GroupLink, Item->ButtonLink}) {
      mdiBar->removeAction(link);
      link->deleteLater();
    }
  } catch (...) {
    ShellLog(QStringLiteral("删除按钮（") + caption + QStringLiteral("）时出错：") +
             ErrorText(std::current_exception()));
  }
  Item->Button = nullptr;
}

void Tfmqxshell::OnPageButtonReleased(TqxFrameItem* Item, bool Down) {
  // A closing page's button snaps back to its checked state; pressing activates the page, and
  // releasing the active page's button shows the background.
  if (Item->Closing)
    Item->Button->setChecked(Item == ActivePage);
  else if (Down)
    ActivatePage(Item);
  else if (Item == ActivePage)
    ActivatePage(nullptr);
}

// ---------------------------------------------------------------------------
// Page commands
// ---------------------------------------------------------------------------

void Tfmqxshell::CloseActivePage() {
  if (!ActivePage) return;
  ShellLog(QStringLiteral("用户选择关闭当前页面：") + ActivePage->Title());
  TqxFrameItem* closing = ActivePage;
  // The next page is chosen before the close, so ClosePage finds the closing page no longer
  // active.
  SelectNextPage();
  if (ActivePage && ActivePage != closing) ShellLog(QStringLiteral("激活上一个页面：") + ActivePage->Title());
  ShellLog(QStringLiteral("释放已经关闭页面的内存"));
  // The node is looked up again because activation moved it in the chain.
  ClosePage(Pages.FindChainItem(closing));
  ShellLog(QStringLiteral("关闭页面成功完成"));
}

void Tfmqxshell::ClosePopupPage() {
  // Taken before the close, which may wait with the events flowing: a menu
  // opened meanwhile keeps its own page.
  if (TqxFrameItem* page = std::exchange(PopupPage, nullptr)) RemoveFrame(page->Frame.get());
}

void Tfmqxshell::CloseOtherPages() {
  while (TChainItem* node = FirstOpenPage(1)) ClosePage(node);
}

void Tfmqxshell::CloseAllPages() {
  // The background is shown first, so the closes do not activate each following page in turn.
  ActivatePage(nullptr);
  while (TChainItem* node = FirstOpenPage(0)) ClosePage(node);
}

void Tfmqxshell::ToggleBackground() {
  if (ActivePage)
    ActivatePage(nullptr);
  else if (TqxFrameItem* first = PageAt(0))
    ActivatePage(first);
}

void Tfmqxshell::PopupPageMenu(TqxFrameItem* Item, const QPoint& GlobalPos) {
  if (Item->Closing) return;  // the page may go before a command is chosen
  PopupPage = Item;
  PopupFromButton = true;
  btnPopupClose->setText(QStringLiteral("关闭 ") + Item->Button->text().trimmed());
  ppmSys->popup(GlobalPos);
}

// ---------------------------------------------------------------------------
// Message hook and page picker
// ---------------------------------------------------------------------------

void Tfmqxshell::SetPagePicker(std::unique_ptr<TPagePicker> Picker) { PagePicker = std::move(Picker); }

bool Tfmqxshell::ProcessMessage(Tqx2AppMessage& Message) {
  const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool pickerShown = PagePicker && PagePicker->IsShown();
  // Ctrl+Tab with two or more pages shows the picker, and Shift reverses it; the key code is also
  // cleared in the record.
  if (Message.Message == WM_KEYDOWN && Message.WParam == VK_TAB && ctrl && PagePicker && Pages.GetCount() >= 2) {
    PagePicker->Show(!modifiers.testFlag(Qt::ShiftModifier));
    Message.WParam = 0;
    return true;
  }
  // Releasing Ctrl while the picker shows closes it with its choice.
  if (Message.Message == WM_KEYUP && Message.WParam == VK_CONTROL && pickerShown) {
    PagePicker->Close(true);
    return true;
  }
  if (Message.Message == WM_MOUSEWHEEL && (Message.WParam & MK_RBUTTON) && PagePicker && Pages.GetCount() >= 2) {
    // The high 16 bits are the signed wheel delta: a WParam of 0xFF880002 gives -120 and
    // Show(true).
    const auto delta = static_cast<int16_t>(static_cast<uint32_t>(Message.WParam) >> 16);
    PagePicker->Show(delta < 0);
    return true;
  }
  // Releasing the right button while the picker shows closes it with its choice.
  if (Message.Message == WM_RBUTTONUP && pickerShown) {
    PagePicker->Close(true);
    return true;
  }
  // Ctrl+F4 closes the active page.
  if (Message.Message == WM_KEYDOWN && Message.WParam == VK_F4 && ctrl) {
    CloseActivePage();
    return true;
  }
  // Every other message is left for others to handle.
  return false;
}

// ---------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------

void Tfmqxshell::PaintBackground(qxui::Canvas& Canvas, bool& Done) {
  const QRect client = pnlBG->rect();
  // The background picture is stretched over the panel, and the explanation picture is drawn 20
  // pixels from the left and 10 pixels above the bottom.
  Canvas.painter().drawImage(client, BackgroundPicture());
  const QImage& explanation = ExplanationPicture();
  Canvas.painter().drawImage(20, client.height() - explanation.height() - 10, explanation);
  Done = true;
}
