/*
 * Builds the alive-spot map's toolbar items and manages the three board slots. Each slot has a
 * list of marked spots and a caption shown on its drop-down button. All three slot buttons share
 * one board menu. Opening a slot's menu records that slot in ActiveBoardSlot_, so the shared
 * "更改板块" and "删除标记" items act on it. ChooseBoard fills a slot from the host's board picker. Every
 * slot change ends by rebuilding the host's draw order and repainting the map.
 */
#include "plugins/pulse/un_AliveSpotToolbar.h"

#include "platform/ui/toolbar.h"
#include "plugins/pulse/un_AliveSpotCapture.h"
#include "plugins/pulse/un_AliveSpotView.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QMenu>

namespace {

const std::array<QString, 3> kDefaultCaptions = {QStringLiteral("板块一"), QStringLiteral("板块二"),
                                                 QStringLiteral("板块三")};

QString TextOf(const qxcom::WideString& Text) { return QString::fromStdU16String(Text.toUtf16()); }

}  // namespace

TAliveSpotToolbar::TAliveSpotToolbar(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture)
    : Host(Host), Capture(Capture), Captions(kDefaultCaptions) {}

void TAliveSpotToolbar::Build(qxui::ToolBar& Bar) {
  // One board menu, opened from each slot's arrow: opening it makes that
  // slot the one the menu acts on.
  auto* boardMenu = new QMenu(&Bar);
  // Slot 0 means no override: the slot recorded when a button's arrow menu opened is the one
  // changed.
  qxui::addMenuItem(boardMenu, QStringLiteral("更改板块"), -1, [this] { ChooseBoard(0); });
  qxui::addMenuItem(boardMenu, QStringLiteral("删除标记"), 22, [this] { ClearBoard(); });
  qxui::addMenuItem(
      boardMenu, QStringLiteral("删除全部标记"), -1, [this] { ClearAllBoards(); }, true);
  Bar.beginGroup();
  for (int slot = 1; slot <= 3; ++slot) {
    auto* menu = new QMenu(&Bar);
    // All three menus hold the same QAction objects, so a click runs the same lambda for each;
    // only ActiveBoardSlot_, set on aboutToShow, tells them apart.
    menu->addActions(boardMenu->actions());
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, slot] { ActiveBoardSlot_ = slot; });
    // Clicking the button body rather than its arrow picks a board for that slot directly.
    BoardButtons[std::size_t(slot - 1)] =
        Bar.addDropDownButton(SlotCaption(slot), SlotCaption(slot), 17, menu, [this, slot] { ChooseBoard(slot); });
  }
  Bar.addButton(
      QStringLiteral("删除全部标记"), QStringLiteral("删除全部标记"), 15, [this] { ClearAllBoards(); },
      qxui::ItemShows::Glyph);
  Bar.beginGroup();
  // The check state feeds HotSpotsOn, so the draw order is rebuilt before the map is repainted.
  HotButton = Bar.addCheckButton(QStringLiteral("热点"), QStringLiteral("显示热点"), 16, 0, true, [this](bool) {
    Host.RebuildDrawOrder();
    Host.InvalidateViews(ivMap);
  });
  // The argument is a bit mask, as in the view's 1u << ck calls; 7 sets the low three bits.
  Bar.addButton(QStringLiteral("清除捕获"), QStringLiteral("清除捕获区域"), 14, [this] { Capture.ClearCapture(7); });
  auto* saveMenu = new QMenu(&Bar);
  const auto saveItem = [saveMenu](const QString& Caption, std::function<void()> OnClick) {
    qxui::addMenuItem(saveMenu, Caption, -1, std::move(OnClick), false, Caption);
  };
  saveItem(QStringLiteral("青霄板块"), [this] { Capture.SaveAsBoard(); });
  saveItem(QStringLiteral("文本文件"), [this] { Capture.SaveTextFile(); });
  saveItem(QStringLiteral("剪贴板"), [this] { Capture.CopyToClipboard(); });
  // Clicking the button body does the same as the menu's first item.
  Bar.addDropDownButton(QStringLiteral("保存板块"), QStringLiteral("捕获的股票保存为板块"), 13, saveMenu,
                        [this] { Capture.SaveAsBoard(); });
}

// Before Build has made the button, hot spots count as shown.
bool TAliveSpotToolbar::HotSpotsOn() const { return !HotButton || HotButton->isChecked(); }

void TAliveSpotToolbar::ChooseBoard(int Slot) {
  if (Slot > 0) ActiveBoardSlot_ = Slot;
  // With no active slot (0) or no plugin main, nothing happens.
  if (ActiveBoardSlot_ <= 0 || !PluginMain) return;
  const auto picker = PluginMain->QueryService<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard);
  if (!picker) {
    PluginMain->ShowMessage(u"内部错误：板块浏览组件创建失败。");
    return;
  }
  qxcom::check(picker->Set_RecursionVisible(VARIANT_TRUE));
  qxcom::check(picker->Set_Recursion(VARIANT_TRUE));
  VARIANT_BOOL chosen = VARIANT_FALSE;
  qxcom::check(picker->Execute(&chosen));
  // A cancelled picker leaves the active slot as it was.
  if (!chosen) return;
  VARIANT_BOOL withSubBoards = VARIANT_FALSE;
  // The recursion flag is read back after Execute, because the picker shows it to the user; it
  // decides whether sub-boards' stocks are included.
  qxcom::check(picker->Get_Recursion(&withSubBoards));
  qxcom::ComPtr<ISector> sector;
  qxcom::check(picker->Get_Sector(sector.put()));
  TStkIDArray ids;
  GetSectorStocks(sector.get(), &ids, withSubBoards != VARIANT_FALSE);
  qxcom::WideString name;
  qxcom::check(picker->Get_SectorName(name.put()));
  SetBoardSlot(ActiveBoardSlot_, ids, TextOf(name));
  ActiveBoardSlot_ = 0;
}

void TAliveSpotToolbar::ClearAllBoards() {
  for (int slot = 1; slot <= 3; ++slot) SetBoardSlot(slot, {}, {});
}

void TAliveSpotToolbar::SetBoardSlot(int Slot, const TStkIDArray& IDs, const QString& Caption) {
  // An active slot of 0 (ClearBoard with no arrow menu opened) is ignored here.
  if (Slot < 1 || Slot > 3) return;
  const std::size_t index = std::size_t(Slot - 1);
  TAliveSpots::TList& marked = Host.BoardSlotLists()[index];
  // The old spots are unmarked before the list is cleared; otherwise their rings would stay
  // without any slot tracking them.
  for (TAliveSpotEx* spot : marked) TAliveSpots::SetBoardMark(*spot, Slot, false);
  marked.clear();
  // An empty caption restores the default and marks nothing, even when ids are passed.
  Captions[index] = Caption.isEmpty() ? kDefaultCaptions[index] : Caption;
  if (!Caption.isEmpty()) {
    for (int32_t id : IDs) {
      // Ids with no spot in the host's set are skipped.
      if (TAliveSpotEx* spot = Host.Spots().FindByID(id)) {
        TAliveSpots::SetBoardMark(*spot, Slot, true);
        marked.push_back(spot);
      }
    }
  }
  // The button is null until Build has run.
  if (QAction* button = BoardButtons[index]) button->setText(Captions[index]);
  Host.RebuildDrawOrder();
  Host.InvalidateViews(ivMap);
}
