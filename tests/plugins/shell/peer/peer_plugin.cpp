// A neighbour of the main-window plug-in for tests with real host processes:
// it answers the quote enumerator of the start-up pre-load with an empty fake,
// offers a session factory that lets everybody in, logs in as "peer" when the
// login dialog asks, and, once the main window exists, does what a view plug-in does there: it
// adds a menu, reports its readiness and registers a command-word processor.
// Its log lines ("插件 peer：...") tell the test what it saw; a command line
// that ends in "quit" closes the main window and confirms the exit, which ends
// the program.
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "tests/fakes/fake_quote_module.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Answers the exit confirmation with its OK button once it is up.
void ConfirmExitWhenAsked() {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->objectName() != u"dlgBeforeClose") return;
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->text() == u"确认(&O)") button->click();
    poll->deleteLater();
  });
  poll->start(10);
}

// Logs in as "peer" once the login dialog is up.
void LogInWhenAsked() {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->objectName() != u"dlgLoginEx") return;
    poll->deleteLater();
    dialog->findChild<QComboBox*>(QStringLiteral("edtName"))->setEditText(QStringLiteral("peer"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("edtPassword"));
    password->setText(QStringLiteral("pw"));
    emit password->textEdited(password->text());
    auto* login = dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"));
    login->setFocus();
    login->click();
  });
  poll->start(10);
}

class TPeerPlugin final : public TDispatchedObject<TPeerPlugin, Iqx2Plugin2> {
 public:
  static constexpr qxcom::InterfaceEntry<TPeerPlugin> interfaceTable[] = {
      qxcom::interfaceEntry<TPeerPlugin, Iqx2Plugin2>(IID_Iqx2Plugin2)};

  HRESULT Initialize(Iqx2AppContext* AppContext) override {
    context_ = qxcom::ComPtr<Iqx2AppContext>(AppContext);
    LogInWhenAsked();
    return S_OK;
  }
  HRESULT Finalize() override {
    processor_.reset();
    menu_.reset();
    context_.reset();
    return S_OK;
  }
  HRESULT AllPluginsInitialized() override { return S_OK; }
  HRESULT MainFormCreated() override {
    return safeCall([&] {
      auto shell = Service<Iqxshell>(IID_Iqxshell);
      qxcom::ComPtr<Iqx2SubMenuItem> root;
      qxcom::check(shell->Get_MainMenu(root.put()));
      qxcom::check(root->AddSubMenu(nullptr, menu_.put()));
      qxcom::check(menu_->Set_Caption(qxcom::WideString(u"测试(&E)").get()));
      qxcom::check(shell->SetReadyLevel(305));
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) Log(u"主窗口：" + window->windowTitle().toStdU16String());

      processor_ = qxcom::ComPtr<Tqx2URLProcessor>(new Tqx2URLProcessor(u"测试"));
      processor_->OnText = [this](Tqx2URLProcessor*, const std::u16string& text, bool& handled) {
        Log(u"命令行：" + text);
        handled = true;
        if (text.ends_with(u"quit")) {
          for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) QTimer::singleShot(0, window, &QWidget::close);
          ConfirmExitWhenAsked();
        }
      };
      auto manager = Service<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
      qxcom::check(manager->AddProcessor(processor_.get()));
      Log(u"MainFormCreated");
    });
  }

 private:
  template <class T>
  qxcom::ComPtr<T> Service(const GUID& iid) {
    qxcom::ComPtr<IUnknown> answer;
    VARIANT_BOOL found = VARIANT_FALSE;
    qxcom::check(context_->QueryService(iid, answer.put(), &found));
    auto service = answer.as<T>(iid);
    if (!service) QXCompError(iid);
    return service;
  }
  void Log(const std::u16string& text) {
    if (auto log = Service<IqxLog>(IID_IqxLog)) log->Log(qxcom::WideString(u"插件 peer：" + text).get());
  }

  qxcom::ComPtr<Iqx2AppContext> context_;
  qxcom::ComPtr<Iqx2SubMenuItem> menu_;
  qxcom::ComPtr<Tqx2URLProcessor> processor_;
};

TPeerPlugin* plugin() {
  static TPeerPlugin* const single = [] {
    auto* object = new TPeerPlugin;
    object->AddRef();  // plug-ins are never unloaded
    return object;
  }();
  return single;
}

}  // namespace

extern "C" HRESULT VKNQueryInterface(GUID iid, IUnknown** out) {
  *out = nullptr;
  if (iid == IID_Iqx2Plugin2) {
    *out = static_cast<Iqx2Plugin2*>(plugin());
    (*out)->AddRef();
    return S_OK;
  }
  if (iid == IID_ICommonSessionFactory) {
    *out = static_cast<ICommonSessionFactory*>(new qxfake::TFakeSessionFactory);
    (*out)->AddRef();
    return S_OK;
  }
  if (iid == IID_IQuoteEnum2) {
    *out = static_cast<IQuoteEnum2*>(new qxfake::TFakeQuoteEnum2);
    (*out)->AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}
