// The per-user settings file (Main.QXConfig) as the tools plug-in reads it.
// A tree parsed from any bytes, written and parsed again, is the same tree,
// and writing it again gives the same bytes; so is the tree after a view
// wrote into each of its sections and into a key below each, as the next
// start reads what this one saved.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "plugins/tools/un_UserInfo.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool sameNodes(const TSettingsNode& a, const TSettingsNode& b) {
  if (a.IsKey != b.IsKey || a.Name != b.Name || a.Value != b.Value || a.Children.size() != b.Children.size())
    return false;
  for (std::size_t i = 0; i < a.Children.size(); ++i)
    if (!sameNodes(*a.Children[i], *b.Children[i]) || a.Children[i]->Parent != &a || b.Children[i]->Parent != &b)
      return false;
  return true;
}

// A tree in memory only: nothing is stored, nothing is logged.
class NoSite final : public IUserInfoSite {
 public:
  QString CurrentUserID() override { return QStringLiteral("FUZZ"); }
  QString AppValue(const QString&) override { return {}; }
  void Log(const std::u16string&) override {}
};

void requireRoundTrip(const TSettingsTree& tree) {
  const QByteArray written = tree.Serialize();
  TSettingsTree again(QStringLiteral("FUZZ"), {});
  try {
    again.Parse(written);
  } catch (const std::runtime_error&) {
    qxfuzz::require(false, "a written tree parses");
  }
  qxfuzz::require(sameNodes(tree.Root, again.Root), "a written tree parses to the same tree");
  qxfuzz::require(again.Serialize() == written, "a tree parsed from what was written writes the same bytes");
}

// What a view can write: a value into a section, and one into a key below it.
void writeIntoEverySection(const std::shared_ptr<TSettingsTree>& tree) {
  NoSite site;
  std::vector<TSettingsNode*> sections;
  for (const auto& section : tree->Root.Children) sections.push_back(section.get());
  for (TSettingsNode* section : sections) {
    const qxcom::ComPtr<IqxUserInfo> info(new Tqx2UserInfoImpl2(tree, section, site));
    info->WriteString(QStringLiteral("Layout"), QStringLiteral("2"));
    info->OpenKey(QStringLiteral("Grid"));
    info->WriteInteger(QStringLiteral("Width"), 80);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tree = std::make_shared<TSettingsTree>(QStringLiteral("FUZZ"), QString());
  try {
    tree->Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const std::runtime_error&) {
    qxfuzz::require(tree->Root.Children.empty(), "a file that is refused leaves the tree as it was");
    return 0;
  }
  requireRoundTrip(*tree);
  writeIntoEverySection(tree);
  requireRoundTrip(*tree);
  return 0;
}
