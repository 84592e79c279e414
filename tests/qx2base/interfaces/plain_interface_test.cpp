// The plain interfaces compile as the Qt plug-ins compile them, and their
// identifiers are right and distinct from every type-library identifier.
#include "qx2base/interfaces/qxhost50PlainInterface.h"

#include "tests/qx2base/interfaces/type_library_ids.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace {

// Each plain interface constant paired with the text its value must format to.
const IdentifierCase kPlainIds[] = {
    {"IID_Iqx2DrawCanvas", IID_Iqx2DrawCanvas, "{9CE8345A-970D-474C-9593-706229CB51B2}"},
    {"IID_Iqx2DrawLayer", IID_Iqx2DrawLayer, "{691911FF-B46D-4B09-AEC6-FD0223FECE30}"},
    {"IID_Iqx2DrawLayerEvent", IID_Iqx2DrawLayerEvent, "{4DE95D8B-4B5A-4D89-A857-DBE48EF756E6}"},
    {"IID_Iqx2SimpleIndexCalculateDialog", IID_Iqx2SimpleIndexCalculateDialog,
     "{98688CD4-CF39-41D5-A39E-BFF501154165}"},
    {"IID_Iqx2UserInfoFactory", IID_Iqx2UserInfoFactory, "{67FD7252-0D7C-42F8-8AD0-77AC76CBC64C}"},
    {"IID_IqxImageList", IID_IqxImageList, "{5A8B4064-4FB0-44BE-9C0C-D27D96123F02}"},
    {"IID_IqxUserInfo", IID_IqxUserInfo, "{6D04134B-5B9A-4EBA-809F-7274246A5E18}"},
};

TEST(PlainInterfaceIds, EachConstantHasTheTextOfItsDescription) {
  // A wrong byte anywhere in the GUID changes the formatted text and names the failing constant.
  for (const auto& c : kPlainIds) EXPECT_EQ(qxcom::formatGuid(c.value), c.text) << c.name;
}

TEST(PlainInterfaceIds, NoIdentifierRepeatsAnyOther) {
  std::unordered_map<GUID, const char*> seen;
  // Every type-library value is loaded first, with no check for repeats among them. A plain value
  // then fails if it matches any type-library value or an earlier plain value, and the message
  // names the one already holding it.
  for (const auto& c : kTypeLibraryIds) seen.emplace(c.value, c.name);
  for (const auto& c : kPlainIds) {
    const auto [it, added] = seen.emplace(c.value, c.name);
    EXPECT_TRUE(added) << c.name << " repeats " << it->second;
  }
}

}  // namespace
