// qxlesson: the online classroom, the community and microblog web frames and
// the stay-on-top web dialog. Its entries go into the main menu, its command
// words to the command-line processor manager, and the microblog frame opens
// when the main window is ready.
#include "platform/com/codec.h"
#include "plugins/lesson/dlg_ViewURL.h"
#include "plugins/lesson/frm_Homework.h"
#include "plugins/lesson/frm_QXNet.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <unistd.h>

#include <QByteArray>
#include <QDesktopServices>

namespace {

using namespace qxlesson;

// Wraps UTF-16 text as the WideString that the COM setters and getters take.
qxcom::WideString Wide(std::u16string_view Text) { return qxcom::WideString(Text); }

// Returns empty when the app context service is missing; a failing Get_Value goes to qxcom::check
// instead.
QString AppValue(const char16_t* Name) {
  const auto host = PluginMain->QueryService<Iqx2AppContext>(IID_Iqx2AppContext);
  if (!host) return {};
  qxcom::WideString value;
  qxcom::check(host->Get_Value(Wide(Name).get(), value.put()));
  return QString::fromStdU16String(value.toUtf16());
}

// The web addresses and the salt come from the program's settings.
TWebSettings ReadWebSettings() {
  // Unset settings give empty URLs and an empty salt. toLatin1 turns salt characters outside
  // Latin-1 into '?'.
  return {.CommunitySite = QUrl(AppValue(u"CommunitySite")),
          .MicroblogPage = QUrl(AppValue(u"MicroblogPage")),
          .TipService = QUrl(AppValue(u"TipService")),
          .TipSalt = AppValue(u"TipSalt").toLatin1()};
}

// Get picks which getter of the current user service is called, for example Get_UserID or
// Get_Password; the result is empty when there is no such service.
QString CurrentUserValue(HRESULT (Iqx2CurrentUser::*Get)(BSTR*)) {
  const auto user = PluginMain->QueryService<Iqx2CurrentUser>(IID_Iqx2CurrentUser);
  if (!user) return {};
  qxcom::WideString value;
  qxcom::check((user.get()->*Get)(value.put()));
  return QString::fromStdU16String(value.toUtf16());
}

// The lambdas query the user service at each call, so a frame sees the login as it is at that
// moment.
TWebFrameSite FrameSite() {
  return {.UserID = [] { return CurrentUserValue(&Iqx2CurrentUser::Get_UserID); },
          .Password = [] { return CurrentUserValue(&Iqx2CurrentUser::Get_Password); },
          .Log = [](const QString& Line) { PluginMain->Log(Line.toStdString()); }};
}

template <class TFrame>
void ShowWebFrame() {
  qxcom::ComPtr<IqxFrame> frame;
  auto* created = TfrmQXBase::Create<TFrame>(ReadWebSettings(), FrameSite());
  PluginMain->AddFrame(created, true, frame);
  // When AddFrame leaves no frame, the created object is deleted later.
  if (!frame) created->deleteLater();
}

// The online classroom over the quote module's course and lesson data; the
// frame is not made without them.
void ShowHomeworkFrame() {
  THomeworkSite site;
  // NewCourses is a factory; this file calls it once, only for the check below.
  site.NewCourses = [] { return PluginService<Iqx2CourseEnum>(IID_Iqx2CourseEnum); };
  site.Homework = PluginMain->QueryService<Iqx2HomeworkEnum>(IID_Iqx2HomeworkEnum);
  // Each missing service is reported to QXCompError.
  if (!site.Homework) QXCompError(IID_Iqx2HomeworkEnum);
  if (!site.NewCourses()) QXCompError(IID_Iqx2CourseEnum);
  site.TempData = AppValue(u"TEMPDATA").toStdString();
  site.UserInfo = PluginMain->QueryService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory);
  site.Message = [](const QString& Text, int32_t Seconds) { PluginMain->ShowMessage(Text.toStdU16String(), Seconds); };
  site.OpenExternally = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
  // Answers false when PluginMain is null.
  site.SubmitTask = [](Tqx2UITask& Task) { return PluginMain && PluginMain->SubmitTask(&Task, 0); };
  site.Log = FrameSite().Log;
  qxcom::ComPtr<IqxFrame> frame;
  auto* created = TfrmQXBase::Create<TfrmHomework>(std::move(site));
  PluginMain->AddFrame(created, true, frame);
  if (!frame) created->deleteLater();
}

// The site's folder addresses for the entries that open it outside.
QUrl CommunityFolder(int32_t Tag) {
  static constexpr const char16_t* Names[] = {u"CommunitySite", u"CommunityMirror1", u"CommunityMirror2"};
  if (Tag < 2 || Tag > 4) return {};
  return QUrl(AppValue(Names[Tag - 2])).resolved(QUrl(QStringLiteral("/c2c/")));
}

void OpenCommunity(Iqx2MenuItem* Item) {
  int32_t tag = 0;
  if (Item) qxcom::check(Item->Get_Tag(&tag));
  const QUrl folder = CommunityFolder(tag);
  // An empty folder shows the community frame. An unset setting resolves to "/c2c/", which has no
  // scheme, so nothing opens.
  if (folder.isEmpty())
    ShowWebFrame<TfrmQXNet>();
  else if (folder.scheme() == u"http" || folder.scheme() == u"https")
    QDesktopServices::openUrl(folder);
}

// Each item gets its own action, and all of them call OpenCommunity; the tag alone tells them
// apart. An Image below zero leaves the image unset.
void AddCommunityItem(Iqx2SubMenuItem& Menu, std::u16string_view Caption, int32_t Tag, int32_t Image, bool BeginGroup) {
  const qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction(OpenCommunity, nullptr));
  qxcom::ComPtr<Iqx2MenuItem> item;
  qxcom::check(Menu.AddItem(action.get(), item.put()));
  qxcom::check(item->Set_Caption(Wide(Caption).get()));
  qxcom::check(item->Set_Tag(Tag));
  if (Image >= 0) qxcom::check(item->Set_ImageIndex(Image));
  if (BeginGroup) qxcom::check(item->Set_BeginGroup(VARIANT_TRUE));
}

void AddMenus(Iqxshell& Shell) {
  qxcom::ComPtr<Iqx2SubMenuItem> root;
  qxcom::check(Shell.Get_MainMenu(root.put()));
  const qxcom::ComPtr<Iqx2MenuAction> classroom(
      new TLocalMethodAction([](Iqx2MenuItem*) { ShowHomeworkFrame(); }, nullptr));
  qxcom::ComPtr<Iqx2MenuItem> classroomItem;
  // The classroom entry goes in with order 0; the community submenu is given order 7.
  qxcom::check(root->AddItemWithOrder(0, classroom.get(), classroomItem.put()));
  qxcom::check(classroomItem->Set_Caption(Wide(u"网络教室").get()));
  qxcom::check(classroomItem->Set_ImageIndex(TfrmHomework::kImageIndex));
  qxcom::ComPtr<Iqx2SubMenuItem> community;
  qxcom::check(root->AddSubMenu(nullptr, community.put()));
  qxcom::check(community->Set_Caption(Wide(u"青霄社区").get()));
  qxcom::check(community->Set_Order(7));
  qxcom::check(community->Set_ImageIndex(TfrmQXNet::CommunityImageIndex));
  AddCommunityItem(*community, u"青霄论坛", 1, -1, false);
  AddCommunityItem(*community, u"青霄社区主站", 2, 24, true);
  AddCommunityItem(*community, u"青霄社区镜像 1", 3, 24, false);
  AddCommunityItem(*community, u"青霄社区镜像 2", 4, 24, false);
}

// The numeric commands of both processors: 1 the classroom, 6 the community.
void HwNumericCommand(Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
  // Other text returns without touching Handled.
  if (Text == u"1")
    ShowHomeworkFrame();
  else if (Text == u"6")
    ShowWebFrame<TfrmQXNet>();
  else
    return;
  Handled = true;
}

void AddProcessor(Iqx2CmdLineProcessorManager& Manager, std::u16string Caption,
                  std::initializer_list<const char16_t*> Words, void (*Show)()) {
  // The processor answers to each listed word by calling Show; other text goes to
  // HwNumericCommand.
  const qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(std::move(Caption)));
  for (const char16_t* word : Words) processor->AddQueryString(word);
  processor->OnCommand = Show;
  processor->OnText = HwNumericCommand;
  qxcom::check(Manager.AddProcessor(processor.get()));
}

void AddProcessors() {
  const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  if (!manager) return;
  AddProcessor(*manager, u"网络教室", {u"网络教室", u"wljs", u"作业本", u"zyb", u"classroom"}, ShowHomeworkFrame);
  AddProcessor(*manager, u"青霄社区", {u"青霄社区", u"qxsq", u"qxnet"}, ShowWebFrame<TfrmQXNet>);
}

// Chromium refuses to start its sandbox for root: switched off then, and
// only then, before the first page is made.
void AllowWebEngineForRoot(Iqx2AppContext*) {
  // Acts only when the effective user id is root.
  if (::geteuid() != 0) return;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // A flag that is already there is not added twice.
  if (flags.contains("--no-sandbox")) return;
  // trimmed drops the leading space when the variable was empty: "" becomes "--no-sandbox".
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

void LessonMainFormCreated() {
  // The menus and the microblog frame need the shell, while the processors only need their own
  // manager, so they are added either way.
  const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell);
  if (shell) AddMenus(*shell);
  AddProcessors();
  if (shell) ShowWebFrame<TTFrameWeibo>();  // frames live in the main window
}

// OnDestroy deletes whatever GetViewURLDialog(false) returns.
const Tqx2PluginRegistration Registration({
    .OnInitialize = AllowWebEngineForRoot,
    .OnDestroy = [](TqxPluginMain*) { delete GetViewURLDialog(false); },
    .OnMainFormCreated = LessonMainFormCreated,
    .PluginID = QXPLUGIN_qxlesson.Id,
    .PluginCaption = QXPLUGIN_qxlesson.Caption,
    .UseResourceDialog = true,
});

}  // namespace
