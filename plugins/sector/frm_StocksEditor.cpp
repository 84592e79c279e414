/*
 * Implements the stock editor used by the board dialogs: a card list model kept sorted by stock
 * code, the delegate that draws the cards, commands that add, import, delete, copy and paste
 * stocks, and the call-back that receives picks from the query tool. Baseline/BaselineSet hold the
 * stocks last loaded and Current/CurrentSet hold what is shown now. Every edit updates Current and
 * the model together and then calls Changed, which marks the diff stale. Added and Removed rebuild
 * the diff on demand by comparing the two sets. Keys pressed in the list view reach the commands
 * through an event filter.
 */
#include "plugins/sector/frm_StocksEditor.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/un_StocksImpl.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every card has this fixed size, which lets the view use uniform item sizes.
constexpr int kCardWidth = 130;
constexpr int kCardHeight = 22;

// A card: a framed box, in the highlight colours when selected.
class TCardDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const bool selected = Option.state & QStyle::State_Selected;
    const QPalette& palette = Option.palette;
    // The box is inset 1 px top-left and 2 px bottom-right, so neighbouring cards show a gap.
    const QRect box = Option.rect.adjusted(1, 1, -2, -2);
    Painter->save();
    Painter->fillRect(box, selected ? palette.highlight() : palette.base());
    Painter->setPen(palette.mid().color());
    Painter->drawRect(box);
    Painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    // The text has 4 px of padding on the left and 2 px on the right, so it is elided to the box
    // width minus 6. A 130 px card gives a 127 px box and 121 px of text.
    Painter->drawText(box.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      Option.fontMetrics.elidedText(Index.data().toString(), Qt::ElideRight, box.width() - 6));
    Painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCardWidth, kCardHeight}; }
};

std::u16string ClipboardText() { return QGuiApplication::clipboard()->text().toStdU16String(); }

}  // namespace

// ---- TStockCardModel ----

int TStockCardModel::rowCount(const QModelIndex& Parent) const {
  // The model is a flat list; no row has children.
  return Parent.isValid() ? 0 : static_cast<int>(Cards.size());
}

QVariant TStockCardModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TCard& card = Card(Index.row());
  switch (Role) {
    case Qt::DisplayRole:
      // The number is the 1-based row, so inserts and removals renumber the cards after them.
      return QStringLiteral("%1. %2  %3").arg(Index.row() + 1).arg(card.Code, card.Name);
    case IDRole:
      return card.ID;
    case CodeRole:
      return card.Code;
    case NameRole:
      return card.Name;
    default:
      return {};
  }
}

int TStockCardModel::Insert(TCard Card) {
  // upper_bound keeps the cards sorted by code, and an equal code goes after the existing ones.
  // Inserting "300001" among {"000001","600000"} gives row 1.
  const auto place = std::upper_bound(Cards.begin(), Cards.end(), Card.Code,
                                      [](const QString& code, const TCard& card) { return code < card.Code; });
  const int row = static_cast<int>(place - Cards.begin());
  beginInsertRows({}, row, row);
  Cards.insert(place, std::move(Card));
  endInsertRows();
  // The position numbers of the cards after it moved on by one.
  if (row + 1 < rowCount()) emit dataChanged(index(row + 1), index(rowCount() - 1), {Qt::DisplayRole});
  return row;
}

void TStockCardModel::RemoveRows(std::vector<int> Rows) {
  // Rows are removed from the bottom up so that each removal leaves the indexes still to come
  // valid. Duplicates are dropped: {2,5,2} becomes {5,2}.
  std::sort(Rows.begin(), Rows.end(), std::greater<>());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  for (const int row : Rows) {
    beginRemoveRows({}, row, row);
    Cards.erase(Cards.begin() + row);
    endRemoveRows();
  }
  // All remaining rows are renumbered after a removal.
  if (!Rows.empty() && rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole});
}

void TStockCardModel::Clear() {
  beginResetModel();
  Cards.clear();
  endResetModel();
}

int TStockCardModel::RowOfID(int32_t ID) const {
  // This is a linear search, and the result is -1 when the ID has no card.
  const auto found = std::find_if(Cards.begin(), Cards.end(), [&](const TCard& card) { return card.ID == ID; });
  return found == Cards.end() ? -1 : static_cast<int>(found - Cards.begin());
}

// ---- the query tool's call-back ----

// Lives as long as the editor; the tool's references do not count.
class TfrmStocksEditor::TQueryCallBack final : public IvknQueryCallBack {
 public:
  // AddRef and Release always return 1 and never delete the object. Its lifetime is that of the
  // editor's unique_ptr, whatever references the tool holds.
  explicit TQueryCallBack(TfrmStocksEditor& Editor) : Editor(Editor) {}

  HRESULT QueryInterface(REFIID IID, void** Out) override {
    if (!Out) return E_POINTER;
    *Out = nullptr;
    // Only IUnknown, IDispatch and the call-back interface are answered. The IDispatch methods
    // return E_NOTIMPL.
    if (IID != IID_IUnknown && IID != IID_IDispatch && IID != IID_IvknQueryCallBack) return E_NOINTERFACE;
    *Out = static_cast<IvknQueryCallBack*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT DoQueryResult(IvknQueryTool* Tool, IvknQueryProcessor* Processor, int32_t Index) override {
    // Each pick from the query tool is forwarded to the editor.
    return qxcom::safeCall([&] { Editor.DoQueryResult(Tool, Processor, Index); }, IID_IvknQueryCallBack);
  }

 private:
  TfrmStocksEditor& Editor;
};

// ---- TfrmStocksEditor ----

TfrmStocksEditor::TfrmStocksEditor(QWidget* Parent)
    : QWidget(Parent),
      QueryCallBack(std::make_unique<TQueryCallBack>(*this)),
      Model(new TStockCardModel(this)),
      View(new QListView(this)),
      CommandBar(new QWidget(this)),
      Caption(new QLabel(CommandBar)) {
  // The file handlers come from the stocks IO service when the plug-in host exists. If there are
  // none, the built-in text-file loader is the only one.
  if (PluginMain)
    FileHandlers = HandlersOf(PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager).get());
  if (FileHandlers.empty()) FileHandlers.emplace_back(new TInternalLoadFromTextFile(*this));

  auto* commands = new QHBoxLayout(CommandBar);
  commands->setContentsMargins(2, 0, 2, 0);
  commands->setSpacing(2);
  Caption->hide();
  commands->addWidget(Caption);
  const auto addCommand = [&](const QString& text, void (TfrmStocksEditor::*command)(), bool editing) {
    auto* button = new QToolButton(CommandBar);
    button->setText(text);
    button->setAutoRaise(true);
    // The buttons take no focus, so a click leaves the focus in the list, where the keys are
    // handled.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, command] { (this->*command)(); });
    commands->addWidget(button);
    // Only editing commands are collected, so SetEditable disables them and leaves selection, copy
    // and the count button enabled.
    if (editing) EditCommands.push_back(button);
  };
  addCommand(QStringLiteral("添加"), &TfrmStocksEditor::AddCommand, true);
  addCommand(QStringLiteral("载入"), &TfrmStocksEditor::LoadCommand, true);
  addCommand(QStringLiteral("删除"), &TfrmStocksEditor::DeleteCommand, true);
  addCommand(QStringLiteral("清空"), &TfrmStocksEditor::ClearCommand, true);
  addCommand(QStringLiteral("全选"), &TfrmStocksEditor::SelectAll, false);
  addCommand(QStringLiteral("反选"), &TfrmStocksEditor::InvertSelection, false);
  addCommand(QStringLiteral("操作："), &TfrmStocksEditor::ShowRemovedCount, false);
  addCommand(QStringLiteral("复制"), &TfrmStocksEditor::CopyCommand, false);
  addCommand(QStringLiteral("粘贴"), &TfrmStocksEditor::PasteCommand, true);
  commands->addStretch(1);

  View->setModel(Model);
  View->setItemDelegate(new TCardDelegate(View));
  View->setViewMode(QListView::ListMode);
  // Left-to-right flow with wrapping lays the cards out in rows that reflow when the width
  // changes.
  View->setFlow(QListView::LeftToRight);
  View->setWrapping(true);
  View->setResizeMode(QListView::Adjust);
  View->setUniformItemSizes(true);
  View->setSelectionMode(QAbstractItemView::ExtendedSelection);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The filter sends the list's key presses to HandleKey.
  View->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(CommandBar);
  layout->addWidget(View, 1);
}

TfrmStocksEditor::~TfrmStocksEditor() = default;

std::optional<TfrmStocksEditor::TStockText> TfrmStocksEditor::Lookup(int32_t ID) const {
  // Without a stock table no ID is found, so LoadStocks and AddStock drop every ID.
  if (!StockTable) return std::nullopt;
  int32_t row = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  qxcom::check(StockTable->IndexOfID(ID, &row, &found));
  if (!found) return std::nullopt;
  qxcom::WideString code, name;
  qxcom::check(StockTable->Get_StockCode(row, code.put()));
  qxcom::check(StockTable->Get_StockName(row, name.put()));
  return TStockText{QString::fromStdU16String(code.toUtf16()), QString::fromStdU16String(name.toUtf16())};
}

// Duplicates and IDs unknown to the stock table are dropped. {7,7,9} with 9 unknown gives the
// baseline {7}. OnChange is not called.
void TfrmStocksEditor::LoadStocks(const TIntArray& IDs) {
  Baseline.clear();
  BaselineSet.clear();
  Model->Clear();
  for (const auto id : IDs) {
    if (BaselineSet.contains(id)) continue;
    const auto text = Lookup(id);
    if (!text) continue;
    Baseline.push_back(id);
    BaselineSet.insert(id);
    Model->Insert({id, text->Code, text->Name});
  }
  // Baseline keeps the load order while the model is ordered by code.
  Current = Baseline;
  CurrentSet = BaselineSet;
  AddedIDs.clear();
  RemovedIDs.clear();
  // Current equals Baseline, so the diff is known to be empty without recomputing it.
  DiffDirty = false;
}

void TfrmStocksEditor::AppendToCurrent(int32_t ID) {
  Current.push_back(ID);
  CurrentSet.insert(ID);
}

int TfrmStocksEditor::AddStock(int32_t ID, bool Focus) {
  int row = -1;
  if (CurrentSet.contains(ID)) {
    // A stock that is already present only has its row looked up; nothing changes and Changed is
    // not called.
    row = Model->RowOfID(ID);
  } else {
    const auto text = Lookup(ID);
    // An ID unknown to the stock table gives -1 and changes nothing.
    if (!text) return -1;
    AppendToCurrent(ID);
    row = Model->Insert({ID, text->Code, text->Name});
    // Additions pass 1 to OnChange; deletions and clearing pass 0.
    Changed(1);
  }
  if (Focus && row >= 0) {
    const QModelIndex index = Model->index(row);
    // The Select flag adds to the existing selection, so callers that want a single selected stock
    // clear the selection first.
    View->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
    View->scrollTo(index);
  }
  return row;
}

int TfrmStocksEditor::AddStocks(const TIntArray& IDs) {
  // Clearing first means only the given IDs end up selected.
  View->clearSelection();
  int added = 0;
  for (const auto id : IDs) {
    // After the first copy of an ID is added, later copies are skipped here. IDs {1,2,2} with 1
    // already present return 1.
    if (CurrentSet.contains(id)) continue;
    if (AddStock(id, false) >= 0) ++added;
  }
  // The selection covers every given ID that has a card, including those that were already there.
  SelectStocks(IDs);
  return added;
}

void TfrmStocksEditor::SelectStocks(const TIntArray& IDs) {
  const std::unordered_set<int32_t> wanted(IDs.begin(), IDs.end());
  QItemSelection selection;
  int first = -1;
  for (int row = 0; row < Model->rowCount(); ++row) {
    if (!wanted.contains(Model->Card(row).ID)) continue;
    selection.select(Model->index(row), Model->index(row));
    if (first < 0) first = row;
  }
  View->selectionModel()->select(selection, QItemSelectionModel::Select);
  if (first >= 0) View->scrollTo(Model->index(first), QAbstractItemView::PositionAtTop);
}

// The two lists are rebuilt only after a change. A baseline of {1,2} and current stocks {2,3} give
// Added {3} and Removed {1}.
const TIntArray& TfrmStocksEditor::Added() const {
  if (DiffDirty) {
    AddedIDs.clear();
    RemovedIDs.clear();
    for (const auto id : Current)
      if (!BaselineSet.contains(id)) AddedIDs.push_back(id);
    for (const auto id : Baseline)
      if (!CurrentSet.contains(id)) RemovedIDs.push_back(id);
    DiffDirty = false;
  }
  return AddedIDs;
}

const TIntArray& TfrmStocksEditor::Removed() const {
  // Calling Added() refreshes both lists.
  Added();
  return RemovedIDs;
}

void TfrmStocksEditor::Changed(int Flag) {
  DiffDirty = true;
  if (OnChange) OnChange(Flag);
}

void TfrmStocksEditor::SetEditable(bool Value) {
  EditableFlag = Value;
  // Each editing command also checks EditableFlag, so its keys do nothing while the editor is
  // read-only.
  for (auto* button : EditCommands) button->setEnabled(Value);
}

void TfrmStocksEditor::SetCommandsVisible(bool Value) { CommandBar->setVisible(Value); }

void TfrmStocksEditor::SetCaption(const QString& Text) {
  Caption->setText(Text);
  // An empty caption hides the label.
  Caption->setVisible(!Text.isEmpty());
}

TIntArray TfrmStocksEditor::SelectedStocks() const {
  TIntArray ids;
  // The IDs come in row order, which is code order.
  for (int row = 0; row < Model->rowCount(); ++row)
    if (View->selectionModel()->isRowSelected(row, {})) ids.push_back(Model->Card(row).ID);
  return ids;
}

// ---- commands ----

void TfrmStocksEditor::AddCommand() {
  if (!EditableFlag) return;
  // Both services are needed. The tool is shown with an empty query, and each pick comes back
  // through DoQueryResult.
  const auto tool = PluginMain ? PluginMain->QueryService<IvknQueryTool>(IID_IvknQueryTool) : nullptr;
  if (!tool) return ShowBoardInformation(this, QStringLiteral("创建股票快速浏览器失败。"));
  const auto processor = PluginMain->QueryService<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor);
  if (!processor) return ShowBoardInformation(this, QStringLiteral("创建股票快速查询组件失败。"));
  qxcom::check(processor->Set_IgnoreEmptyText(VARIANT_TRUE));
  qxcom::check(tool->AddProcessor(processor.get(), 0));
  qxcom::check(tool->Set_CallBack(QueryCallBack.get()));
  qxcom::check(tool->Set_QueryText(qxcom::WideString(u"").get()));
  qxcom::check(tool->Set_Visible(VARIANT_TRUE));
}

void TfrmStocksEditor::DoQueryResult(IvknQueryTool* Tool, IvknQueryProcessor* Processor, int32_t Index) {
  const auto stocks =
      qxcom::ComPtr<IvknQueryProcessor>(Processor).as<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor);
  // A processor that is not the stock processor only hides the tool.
  if (!stocks) {
    qxcom::check(Tool->Set_Visible(VARIANT_FALSE));
    return;
  }
  int32_t id = 0;
  qxcom::check(stocks->GetItemStockID(Index, &id));
  // Only the picked stock is left selected. The query is emptied while the tool stays up for the
  // next pick.
  View->clearSelection();
  AddStock(id, true);
  qxcom::check(Tool->Set_QueryText(qxcom::WideString(u"").get()));
}

void TfrmStocksEditor::LoadCommand() {
  if (!EditableFlag) return;
  QFileDialog dialog(this, QStringLiteral("从文件添加股票"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = qxui::toQtFilters(ImportFilter(FileHandlers));
  dialog.setNameFilters(filters);
  // The first character of the handlers' default extension is dropped before it is used as the
  // suffix.
  dialog.setDefaultSuffix(DefaultExtension(FileHandlers).mid(1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The index of the chosen filter is passed along so that the handler for that filter is chosen.
  ImportFile(dialog.selectedFiles().front(), qxui::filterIndexOf(filters, dialog.selectedNameFilter()));
}

void TfrmStocksEditor::ImportFile(const QString& FileName, int FilterIndex) {
  const auto handler = ImportHandlerFor(FileHandlers, FileName, FilterIndex);
  // With no handler for the file, nothing happens and no message is shown.
  if (!handler) return;
  qxcom::check(handler->Set_FileName(qxcom::WideString(FileName.toStdU16String()).get()));
  qxcom::ComPtr<Iqx2StockIDArray> result;
  qxcom::check(handler->Import(result.put()));
  // A null result means no stocks were found.
  if (!result) return ShowBoardInformation(this, QStringLiteral("导入失败，文件“%1”没有找到任何股票。").arg(FileName));
  const int added = AddStocks(StockIDsOf(result.get()));
  ShowBoardInformation(this, added == 0
                                 ? QStringLiteral("文件中的股票已经都包含在当前板块中了，本次操作没有添加新股票。")
                                 : QStringLiteral("已经成功的从文件添加了 %1 支股票。").arg(added));
}

void TfrmStocksEditor::DeleteCommand() {
  if (!EditableFlag) return;
  std::vector<int> rows;
  for (const auto& index : View->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  if (rows.empty()) return ShowBoardInformation(this, QStringLiteral("请先选择需要删除的股票。"));
  std::unordered_set<int32_t> gone;
  // The IDs are read before any row is removed, because removals shift the rows.
  for (const int row : rows) gone.insert(Model->Card(row).ID);
  std::erase_if(Current, [&](int32_t id) { return gone.contains(id); });
  for (const auto id : gone) CurrentSet.erase(id);
  // RemoveRows sorts and de-duplicates the rows itself.
  Model->RemoveRows(std::move(rows));
  Changed(0);
}

void TfrmStocksEditor::ClearCommand() {
  if (!EditableFlag) return;
  // The baseline is kept, so the cleared stocks are reported as removed, unlike LoadStocks({}).
  Current.clear();
  CurrentSet.clear();
  Model->Clear();
  Changed(0);
}

void TfrmStocksEditor::SelectAll() { View->selectAll(); }

void TfrmStocksEditor::InvertSelection() {
  if (Model->rowCount() == 0) return;
  // Toggling the whole range inverts the selection of each row.
  View->selectionModel()->select(QItemSelection(Model->index(0), Model->index(Model->rowCount() - 1)),
                                 QItemSelectionModel::Toggle);
}

void TfrmStocksEditor::CopyCommand() {
  QStringList lines;
  for (int row = 0; row < Model->rowCount(); ++row)
    if (View->selectionModel()->isRowSelected(row, {})) lines << Model->Card(row).Code + u'\t' + Model->Card(row).Name;
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

void TfrmStocksEditor::PasteCommand() {
  if (!EditableFlag) return;
  TIntArray ids;
  // The parsed codes go through AddStocks, which skips stocks already present and selects the
  // pasted ones.
  ParseStockCodes(StockTable.get(), ClipboardText(), &ids);
  AddStocks(ids);
}

void TfrmStocksEditor::ShowRemovedCount() {
  // The message shows how many baseline stocks are no longer present.
  qxui::messageBox(this, QString::number(Removed().size()), qxui::applicationTitle(), qxui::MB_OK);
}

// ---- keys ----

bool TfrmStocksEditor::HandleKey(int Key, Qt::KeyboardModifiers Modifiers) {
  const bool control = Modifiers & Qt::ControlModifier;
  if (Key == Qt::Key_Insert || (control && Key == Qt::Key_E)) {
    AddCommand();
  } else if ((Key == Qt::Key_Tab && !control) || (control && Key == Qt::Key_I)) {
    LoadCommand();
  } else if (Key == Qt::Key_Delete) {
    DeleteCommand();
  } else if (control && Key == Qt::Key_C) {
    CopyCommand();
  } else if (control && Key == Qt::Key_V) {
    PasteCommand();
  } else {
    // Keys not handled here are not consumed. A handled Tab is consumed, so it does not move the
    // focus out of the list.
    return false;
  }
  return true;
}

bool TfrmStocksEditor::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == View && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (HandleKey(key->key(), key->modifiers())) return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- TInternalLoadFromTextFile ----

HRESULT TInternalLoadFromTextFile::Export(Iqx2StockIDArray*, int32_t*) { return S_OK; }
