// The fund plug-in's command words and numbers, each opening its own view,
// with the host's services faked and no fund data.
#include "plugins/trust/un_FundMain.h"
#include "tests/fakes/fake_cmdline_manager.h"
#include "tests/fakes/fake_shell.h"
#include "tests/qxPublic/plugin_fixture.h"

namespace {

class FundRegistration : public qxpublic_test::PluginTest {};

TEST_F(FundRegistration, WordsAndNumbersOpenTheirViews) {
  qxcom::ComPtr<qxfake::TFakeCmdLineManager> commands{new qxfake::TFakeCmdLineManager};
  offer<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager, commands);
  const auto plugin = initialized();
  qxtrustMainFormCreated();  // no main window: no menu
  qxcom::ComPtr<FakeShell> shell{new FakeShell};
  offer<Iqxshell>(IID_Iqxshell, shell);

  const struct {
    const char16_t* Text;
    const char16_t* Opens;  // the caption of the page, none when not handled
  } cases[] = {
      {u"5", u"基金净值"},
      {u"4", u"基金季报"},  // "4" reaches the net-value words first
      {u"jjjz", u"基金净值"},
      {u"FundsNetValue", u"基金净值"},
      {u"基金净值", u"基金净值"},
      {u"jjjb", u"基金季报"},
      {u"FundsStock", u"基金季报"},
      {u"基金季报", u"基金季报"},
      {u"6", nullptr},
      {u"基本", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qxcom::utf16ToUtf8(c.Text));
    const std::size_t before = shell->Manager->Added.size();
    commands->ProcessCmdLine(qxcom::WideString(c.Text).get());
    if (!c.Opens) {
      EXPECT_EQ(shell->Manager->Added.size(), before);
      continue;
    }
    ASSERT_EQ(shell->Manager->Added.size(), before + 1);
    qxcom::WideString caption;
    ASSERT_EQ(shell->Manager->Added.back()->Get_Caption(caption.put()), S_OK);
    EXPECT_EQ(std::u16string(caption.view()), c.Opens);
  }
  shell->Manager->Added.clear();
}

}  // namespace
