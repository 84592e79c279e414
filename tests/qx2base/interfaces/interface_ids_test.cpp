/*
 * Checks the interface identifier table and the plug-in identities. Every GUID in kTypeLibraryIds
 * must format back to its recorded text, and no two may share a value. Each plug-in's Id and
 * Caption must match the expected texts, and each Id must parse, format back unchanged and differ
 * from every other plug-in's Id.
 */
#include "tests/qx2base/interfaces/type_library_ids.h"

#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

TEST(InterfaceIds, EachConstantHasTheTextOfItsDescription) {
  for (const auto& c : kTypeLibraryIds) EXPECT_EQ(qxcom::formatGuid(c.value), c.text) << c.name;
}

TEST(InterfaceIds, NoTwoConstantsShareAValue) {
  std::unordered_map<GUID, const char*> seen;
  for (const auto& c : kTypeLibraryIds) {
    // emplace keeps the first entry, so on a repeat it->second names the earlier constant that
    // already holds the value.
    const auto [it, added] = seen.emplace(c.value, c.name);
    EXPECT_TRUE(added) << c.name << " repeats " << it->second;
  }
}

struct PluginCase {
  const char* plugin;
  Tqx2PluginIdentity identity;
  const char* id;
  const char* caption;
};

// GetPluginID hands these texts to the host, which parses them to refuse a plug-in
// loaded twice: each must be a well-formed braced identifier in upper case.
TEST(PluginIdentity, IdentifiersAreBracedUpperCaseAndCaptionsAsShown) {
  const PluginCase cases[] = {
      {"qxfeed", QXPLUGIN_qxfeed, "{E7E1918F-8D3D-4936-A5D9-666633AA06D5}", "数据层"},
      {"qxchart", QXPLUGIN_qxchart, "{B0D5EF39-67A1-4D92-BEAD-8EB505FF7407}", "行情分析"},
      {"qxshell", QXPLUGIN_qxshell, "{D1027604-C222-4784-A234-F29A83E37444}", "主框架"},
      {"qx2tools", QXPLUGIN_qx2tools, "{BCAE3109-6679-4538-8A03-8FDF2C160F15}", "通用工具"},
      {"qxprism", QXPLUGIN_qxprism, "{2A057091-BA28-475C-8A47-0FD8A487724E}", "产业魔方"},
      {"qxtrust", QXPLUGIN_qxtrust, "{5DBCF97D-C2AD-4A67-8D01-88E705B07725}", "基金看板"},
      {"qxlesson", QXPLUGIN_qxlesson, "{29ED78E5-90F0-4361-BB65-DB2266EF5A18}", "网络教室"},
  };
  std::unordered_map<GUID, const char*> seen;
  for (const auto& c : cases) {
    EXPECT_STREQ(c.identity.Id, c.id) << c.plugin;
    EXPECT_STREQ(c.identity.Caption, c.caption) << c.plugin;
    GUID parsed{};
    ASSERT_TRUE(qxcom::parseGuid(c.identity.Id, parsed)) << c.plugin;
    // The parse-and-format round trip passes only if the text is already in the exact form
    // formatGuid writes.
    EXPECT_EQ(qxcom::formatGuid(parsed), c.identity.Id) << c.plugin;
    EXPECT_TRUE(seen.emplace(parsed, c.plugin).second) << c.plugin;
  }
}

}  // namespace
