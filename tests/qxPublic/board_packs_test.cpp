// Board packs over a stand-in sector store: which packs a user sees, the
// user's and the system pack, the order, renaming, the tree and the loader.
#include "tests/fakes/sector_fakes.h"

#include "platform/ui/image_list.h"
#include "qxPublic/un_BoardPublic.h"
#include "qx2base/routines/un_qxPublic.h"
#include "tests/fakes/thread_tasks.h"

#include <QStandardItemModel>

namespace {

using namespace sector_test;

// The store name that marks a user's pack. In the first test the lower-case copy owned by alice
// becomes her user pack, so the match ignores case. The upper-case copy, met later in store order,
// stays an ordinary pack.
const std::u16string kUserPackName = u"{DD543CF7-77F2-4640-9551-862B16D7BEEA}";

// GUIDs that differ only in Data1, so each n gives the store a key of its own; Guid(3) has Data1
// 3.
GUID Guid(int n) {
  GUID guid = qxcom::makeGuid("{00000000-0000-4000-8000-000000000000}");
  guid.Data1 = uint32_t(n);
  return guid;
}

// Each test starts with the current user offered as alice, an empty fake store and a fresh
// TSectorPacks that has not been loaded.
class BoardPacksTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    // Load needs this service: LoadingWithoutACurrentUserFails clears it, and Load then throws.
    offer<Iqx2CurrentUser>(IID_Iqx2CurrentUser, user);
  }
  // The names of the loaded packs in order, with "U" and "S" marking the
  // user's and the system pack.
  std::vector<std::u16string> Loaded() {
    // Reloads on every call, so a test can add to the store and call Loaded again.
    packs.Load(ComPtr<ISectorPackEnum>(store));
    std::vector<std::u16string> names;
    for (int i = 0; i < packs.Count(); ++i) {
      const auto* item = packs.Item(i);
      names.push_back(item->Name + (item->IsUserPack ? u" U" : u"") + (item->IsSystemPack ? u" S" : u""));
    }
    // If a user pack is set, it must carry the user flag; with none set, the check passes.
    EXPECT_EQ(packs.UserPack ? packs.UserPack->IsUserPack : true, true);
    return names;
  }

  // Only alice's packs and packs with an empty owner are listed; the packs owned by bob are
  // dropped.
  ComPtr<FakeCurrentUser> user{new FakeCurrentUser(u"alice")};
  ComPtr<FakeSectorPackEnum> store{new FakeSectorPackEnum};
  TSectorPacks packs;
};

// After U and S come the ordinary packs, ordered by the fourth Add argument: 丙 (-3), then the
// user-named pack (1), then 甲 and 乙 (both 5), ordered by name.
TEST_F(BoardPacksTest, LoadsTheUsersOwnAndSharedPacksInOrder) {
  store->Add(Guid(1), u"乙", u"", 5);
  store->Add(Guid(2), kUserPackName, u"bob");  // another user's pack
  store->Add(Guid(3), u"甲", u"alice", 5);
  store->Add(DEFAULT_QX50_PACK, u"青霄板块", u"", 9);
  store->Add(Guid(4), u"{dd543cf7-77f2-4640-9551-862b16d7beea}", u"alice", 7);
  store->Add(Guid(5), kUserPackName, u"alice", 1);
  store->Add(Guid(6), u"丙", u"", -3);
  store->Add(Guid(7), u"secret", u"bob");

  // 甲 (BCBC) goes before 乙 (D2D2) by their GBK bytes; the second pack with
  // the user-pack name stays an ordinary pack under that name.
  EXPECT_EQ(Loaded(), (std::vector<std::u16string>{u"我的板块 U", u"青霄板块 S", u"丙", kUserPackName, u"甲", u"乙"}));
  // Alice already owns a pack, so nothing is created or saved, and the packs keep the enum they
  // loaded from.
  EXPECT_TRUE(store->Created.empty());
  EXPECT_TRUE(store->Saved.empty());
  EXPECT_EQ(packs.PackEnum.get(), static_cast<ISectorPackEnum*>(store.get()));
}

// Bob's user pack does not count for alice, so Load creates hers. It is still listed first,
// although 甲 has the lowest key (-100).
TEST_F(BoardPacksTest, CreatesTheUsersPackFirstAndUnsavedWhenHeHasNone) {
  store->Add(Guid(1), u"甲", u"", -100);
  store->Add(Guid(2), kUserPackName, u"bob");

  EXPECT_EQ(Loaded(), (std::vector<std::u16string>{u"我的板块 U", u"甲"}));
  // Exactly one pack is created, under the user-pack name and owned by alice; Created records it.
  ASSERT_EQ(store->Created, std::vector<std::u16string>{kUserPackName});
  EXPECT_EQ(store->Packs.back()->Owner, u"alice");
  EXPECT_NE(store->Packs.back()->Guid, DEFAULT_USER_PACK) << "a GUID of its own";
  EXPECT_TRUE(store->Saved.empty());
}

TEST_F(BoardPacksTest, LoadingWithoutACurrentUserFails) {
  // Clearing the host's services takes away the current user that Load asks for.
  host->Services.clear();
  EXPECT_THROW(packs.Load(ComPtr<ISectorPackEnum>(store)), EQXCompError);
}

TEST_F(BoardPacksTest, OnlyOrdinaryPacksCanBeRenamed) {
  store->Add(DEFAULT_QX50_PACK, u"青霄板块");
  store->Add(Guid(1), u"甲");
  Loaded();
  // Store order is system, 甲, then the created user pack, while list order is U, S, 甲. So Item(2)
  // is 甲, which sits at store index 1.
  for (int i = 0; i < packs.Count(); ++i) packs.Item(i)->Rename(u"新名");
  EXPECT_EQ(packs.UserPack->Name, u"我的板块");
  EXPECT_EQ(packs.SystemPack->Name, u"青霄板块");
  EXPECT_EQ(packs.Item(2)->Name, u"新名");
  EXPECT_EQ(store->Packs[0]->NameSets, 0);
  EXPECT_EQ(store->Packs[2]->NameSets, 0) << "the created user pack";
  EXPECT_EQ(store->Packs[1]->NameSets, 1);
  EXPECT_EQ(store->Packs[1]->Name, u"新名");
  // Renaming to the name it already has does not call the store's setter again.
  packs.Item(2)->Rename(u"新名");
  EXPECT_EQ(store->Packs[1]->NameSets, 1) << "an unchanged name is not set again";
}

TEST_F(BoardPacksTest, FillsATreeWithPacksAndBoardsInStoreOrder) {
  // The system pack's root gets 行业 (with 银行, which holds 国有银行, and 地产) and then 概念. 空包 has no
  // boards.
  auto* system = store->Add(DEFAULT_QX50_PACK, u"青霄板块");
  auto* industry = system->Root->Add(u"行业");
  industry->Add(u"银行")->Add(u"国有银行");
  industry->Add(u"地产");
  system->Root->Add(u"概念");
  store->Add(Guid(1), u"空包");
  Loaded();

  QStandardItemModel model;
  std::vector<QString> called;
  packs.FillTree(model, [&](TSectorNode* node) { called.push_back(node->text()); });

  // QIcon has no equality, so icons are compared as 16-pixel images.
  const auto icon = [](const QStandardItem* item) { return item->icon().pixmap(16).toImage(); };
  // Three top rows: the created user pack, the system pack and 空包, in list order.
  ASSERT_EQ(model.rowCount(), 3);
  const struct {
    QString text;
    int image;
    int children;
  } top[] = {{QStringLiteral("我的板块"), qxui::tiUserPack, 0},
             {QStringLiteral("青霄板块"), qxui::tiSystemPack, 2},
             {QStringLiteral("空包"), qxui::tiOtherPack, 0}};
  for (int row = 0; row < 3; ++row) {
    auto* node = SectorNodeOf(model.item(row));
    // SectorNodeOf is checked before the node is used.
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(), top[row].text);
    EXPECT_EQ(icon(node), qxui::toolImages().icon(top[row].image).pixmap(16).toImage());
    EXPECT_EQ(node->rowCount(), top[row].children);
    // Row r holds pack r, so the tree keeps the order of the list.
    EXPECT_EQ(node->PackItem, packs.Item(row));
    EXPECT_TRUE(node->IsPackNode());
  }
  auto* boards = model.item(1);
  EXPECT_EQ(boards->child(0)->text(), QStringLiteral("行业"));
  EXPECT_EQ(boards->child(1)->text(), QStringLiteral("概念"));
  // 银行 is two levels down: under the system pack, then under 行业.
  auto* banks = SectorNodeOf(boards->child(0)->child(0));
  ASSERT_TRUE(banks);
  EXPECT_EQ(banks->text(), QStringLiteral("银行"));
  EXPECT_EQ(banks->child(0)->text(), QStringLiteral("国有银行"));
  EXPECT_EQ(banks->PackItem, packs.SystemPack);
  // The node holds the store's own sector object.
  EXPECT_EQ(banks->Sector.get(), static_cast<ISector*>(industry->Children[0].get()));
  EXPECT_EQ(icon(banks), qxui::toolImages().icon(qxui::tiBoard).pixmap(16).toImage());
  EXPECT_EQ(called, (std::vector<QString>{"我的板块", "青霄板块", "行业", "银行", "国有银行", "地产", "概念", "空包"}));
}

TEST_F(BoardPacksTest, TheLoaderOpensBothStoresAndNeedsItsServices) {
  // Only the sector store is offered, so the first loader lacks the stock table.
  offer<ISectorPackEnum>(IID_ISectorPackEnum, store);
  TTaskSectorLoader missingTable;
  EXPECT_THROW(missingTable.Execute(), EQXCompError) << "no stock table";

  offer<IStkIDs>(IID_IStkIDs, MakeStockTable());
  TTaskSectorLoader loader;
  loader.Execute();
  // The system store is opened before the user store. The store is empty, so only the user pack
  // created for alice is loaded.
  EXPECT_EQ(store->Opened, (std::vector<std::string>{SystemPackID, UserPackID}));
  ASSERT_TRUE(loader.Packs);
  EXPECT_EQ(loader.Packs->Count(), 1);
  EXPECT_TRUE(loader.Packs->UserPack);
}

// With every worker of the task manager busy, the loader takes its task back
// and loads at once, instead of waiting out its time with nothing loaded.
TEST_F(BoardPacksTest, TheLoaderLoadsWhileEveryWorkerIsBusy) {
  offer<ISectorPackEnum>(IID_ISectorPackEnum, store);
  offer<IStkIDs>(IID_IStkIDs, MakeStockTable());
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  // Occupies all kWorkers workers of the manager until busy is destroyed.
  qxtest::BusyWorkers busy(threads.manager(), qxtest::TestThreadTasks::kWorkers);
  TTaskSectorLoader loader;
  loader.Execute();
  // The workers are still held after Execute returns, so the load ran without a free worker.
  EXPECT_TRUE(busy.Held()) << "the load waited for a worker";
  ASSERT_TRUE(loader.Packs);
  EXPECT_EQ(loader.Packs->Count(), 1);
}

}  // namespace
