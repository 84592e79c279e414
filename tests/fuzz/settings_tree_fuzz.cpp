// The per-user settings file (Main.QXConfig) as the tools plug-in reads it.
// A tree parsed from any bytes, written and parsed again, is the same tree,
// and writing it again gives the same bytes.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSettingsTree tree(QStringLiteral("FUZZ"), {});
  try {
    tree.Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const std::runtime_error&) {
    qxfuzz::require(tree.Root.Children.empty(), "a file that is refused leaves the tree as it was");
    return 0;
  }
  const QByteArray written = tree.Serialize();
  TSettingsTree again(QStringLiteral("FUZZ"), {});
  try {
    again.Parse(written);
  } catch (const std::runtime_error&) {
    qxfuzz::require(false, "a written tree parses");
  }
  qxfuzz::require(sameNodes(tree.Root, again.Root), "a written tree parses to the same tree");
  qxfuzz::require(again.Serialize() == written, "a tree parsed from what was written writes the same bytes");
  return 0;
}
