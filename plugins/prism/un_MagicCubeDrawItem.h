// The bases of the magic cube's analysis views: the board record every view
// annotates (TFinanceBoardData), the base of a view's own per-board data
// (TMagicCubeData) and the view base (TMagicCubeDrawItem) with the key, wheel,
// drawing-tool and board-stock behaviour every view inherits.
//
// A view reaches its frame through TMagicCubeViewHost, the part of the frame
// that views use.
#pragma once

#include "platform/ui/color.h"
#include "plugins/prism/un_qxUIIntf.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

class QStandardItem;
class QWidget;
class TdlgBoardStock;
class TFinanceBoardData;
class TMagicCubeDrawItem;
class TMarkedBoards;

inline constexpr qxui::TColor kDefaultBoardColor = 0xACACAC;

// What a view needs of its frame.
class TMagicCubeViewHost {
 public:
  virtual int BoardCount() const = 0;
  virtual TFinanceBoardData* Boards(int Index) const = 0;
  virtual bool IsChosen(const TFinanceBoardData* Board) const = 0;
  // The trade-date server of the cube; null without one.
  virtual Iqx2DateServer* DateServer() const = 0;
  // The drawing surface: its widget, and its back buffer's canvas (null
  // outside painting and before the first paint).
  virtual QWidget* CubePanel() const = 0;
  virtual qxui::Canvas* CubeCanvas() const = 0;
  // The font of the "没有行情数据" label.
  virtual QFont NoDateFont() const = 0;
  // Whether the board's node is checked in the board tree.
  virtual bool IsBoardChecked(const TFinanceBoardData* Board) const = 0;
  // The root node of the system pack in the board tree, or null.
  virtual QStandardItem* SystemPackNode() const = 0;
  // The grid shows this many rows (without notifying the current view).
  virtual void SetGridRowCount(int Rows) = 0;
  virtual void SortBoards(bool SelectFirst) = 0;
  // The dialog's focused stock goes to the stock panel's candlestick pane.
  virtual void AttachStockPanel(TdlgBoardStock& Dialog) = 0;
  // The frame's own widget (the page).
  virtual QWidget* FrameWidget() const = 0;
  // A load of day records runs.
  virtual bool IsLoading() const = 0;
  // Ends the loads of day records before returning (and the one a load's end
  // starts): one no worker has started is taken back and runs here, one a
  // worker runs is waited for with the events flowing.
  virtual void FinishLoad() = 0;
  // The last date of the range (yyyymmdd), 0 without dates.
  virtual int32_t CurrentDate() const = 0;
  virtual void UpdateStatus() = 0;
  // A quote enumerator lent to a view (null without one); given back with Return.
  virtual qxcom::ComPtr<IQuoteEnum2> BorrowQuoteEnum() = 0;
  virtual void ReturnQuoteEnum(IQuoteEnum2* Quotes) = 0;
  // The 相对值 switch: money flows relative to the board's size.
  virtual bool IsRelative() const = 0;
  // The boards chosen in the grid.
  virtual int ChosenCount() const = 0;
  virtual TFinanceBoardData* ChosenBoards(int Index) const = 0;
  // The stock table; null without one.
  virtual IStkIDs* Stocks() const = 0;
  // The marked boards the PB-ROE view colours.
  virtual const TMarkedBoards& MarkedBoards() const = 0;
  // Lets the user pick among the boards (with a stock: also its K-line window).
  virtual void PopupBoardChoice(const std::vector<TFinanceBoardData*>& Choice, int32_t StockID,
                                const QString& Caption) = 0;
  // The PB-ROE view changed its display style or names by key: the menus follow.
  virtual void PBROEOptionsChanged() = 0;
  // The composite index's indicator record for a trade-date index; empty outside.
  virtual QByteArray IndexValuesAt(int Index) const = 0;
  // The board grid's width, and its visible rows as (row, top in the cube panel).
  virtual int GridWidth() const = 0;
  virtual std::vector<std::pair<int, int>> VisibleGridRows() const = 0;
  // The indicator cache of the day records; null before the first load.
  virtual Iqx2IndexCache* IndicatorCache() const = 0;
  // Presses a view button (0 收益分析, 1 资金流量, 2 PB-ROE估值, 3 资金排序图).
  virtual void PressViewButton(int Index) = 0;

 protected:
  ~TMagicCubeViewHost() = default;
};

// The base of a view's own data of one board.
class TMagicCubeData {
 public:
  TMagicCubeData(TMagicCubeViewHost* Frame, TFinanceBoardData* Board) : Frame(Frame), Board(Board) {}
  virtual ~TMagicCubeData() = default;

  virtual void Calculate() = 0;
  // Runs once when the record asks for the data the first time.
  virtual void Load() {}

 protected:
  TMagicCubeViewHost* const Frame;
  TFinanceBoardData* const Board;
};

// One board of the cube.
class TFinanceBoardData {
 public:
  TFinanceBoardData(TMagicCubeViewHost* Frame, qxcom::ComPtr<ISector> Sector, QStandardItem* Node, QString Name);

  TMagicCubeViewHost* const Frame;
  const qxcom::ComPtr<ISector> Sector;
  QStandardItem* const Node;  // the board's node in the board tree
  const QString Name;
  qxui::TColor Color = kDefaultBoardColor;
  bool HasValue = false;
  double Value = 0;
  uint32_t RedTriangleCount = 0;
  int32_t Rank = 0;
  // The board's SECTOR.COMMON record per trade-date index; empty when not loaded.
  std::vector<QByteArray> Values;

  // The record for a trade-date index; empty outside the array.
  QByteArray ValuesAt(int Index) const;
  TStkIDArray StockIDs() const;
  bool IsChosen() const { return Frame && Frame->IsChosen(this); }

  // The board's view data of that name: kept when of exactly class T, else a
  // new T (loaded once) replaces it.
  template <class T>
  T* GetData(const QString& DataName) {
    auto& slot = Data[DataName];
    if (slot && typeid(*slot) == typeid(T)) return static_cast<T*>(slot.get());
    auto made = std::make_unique<T>(Frame, this);
    made->Load();
    slot = std::move(made);
    return static_cast<T*>(slot.get());
  }

 private:
  std::map<QString, std::unique_ptr<TMagicCubeData>> Data;
};

// The little-endian 32-bit float at Offset of a day record; false for a
// record too short to hold it.
bool RecordFloatAt(const QByteArray& Record, int Offset, float& Value);
// The same of a record known to hold it.
float RecordFloat(const uint8_t* Record, int Offset);

// Zoom keys of the views: "<", "_", "-" and "," zoom out, "=", ">", "+" and
// "." zoom in (on the main keys and the keypad).
enum class TZoomKey { None, Out, In };
TZoomKey ZoomKeyOf(int QtKey);

// The base of every view. The frame owns it; as the drawing manager's host it
// is not reference counted.
class TMagicCubeDrawItem : public IqxUIHost {
 public:
  explicit TMagicCubeDrawItem(TMagicCubeViewHost* Frame);
  virtual ~TMagicCubeDrawItem();
  TMagicCubeDrawItem(const TMagicCubeDrawItem&) = delete;
  TMagicCubeDrawItem& operator=(const TMagicCubeDrawItem&) = delete;

  // IUnknown without counting, IqxUIHost on the cube's drawing surface.
  HRESULT QueryInterface(REFIID IID, void** Out) override;
  uint32_t AddRef() override { return uint32_t(-1); }
  uint32_t Release() override { return uint32_t(-1); }
  qxui::Canvas* GetCanvas() override;
  TRect GetClientRect() override;
  void InvalidateRect(const TRect& R) override;
  void Update() override;
  int32_t XToScreen(double X) override { return ValueToPixelX(X); }
  int32_t YToScreen(double Y) override { return ValueToPixelY(Y); }
  void RectSelected(const TRect& R) override { CaptureStocks(R); }

  virtual void Init() {}
  virtual void ShowBoardStocks(TdlgBoardStock& Dialog, TFinanceBoardData& Board);
  virtual qxcom::ComPtr<IqxUIManager> CreateUIManager();
  virtual double PixelToValueX(int32_t X) { return X; }
  virtual double PixelToValueY(int32_t Y) { return Y; }
  virtual int32_t ValueToPixelX(double X);
  virtual int32_t ValueToPixelY(double Y);
  virtual void CaptureStocks(const TRect& /*R*/) {}
  virtual void SetupStockColumns(TdlgBoardStock& Dialog);
  virtual void FillStockColumns(TdlgBoardStock& /*Dialog*/, TFinanceBoardData& /*Board*/) {}
  virtual void UpdateBoardStocks(TdlgBoardStock& Dialog, TFinanceBoardData& Board, bool Activate);
  virtual void Deactivate();
  virtual void Activate() {}
  virtual void WaitForLoad() {}
  virtual void ComputeBoardValues() {}
  virtual void DoDateReset();
  virtual void DataChanged() {}
  virtual void CurrentDateChanged() {}
  virtual void SelectionChanged();
  virtual void GridScrolled() {}
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void DblClick(bool& /*Handled*/) {}
  virtual void Click() {}
  virtual void MouseWheel(int32_t WheelDelta);
  // True when the key was used (the frame then repaints at once).
  virtual bool KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers);
  virtual void Paint(qxui::Canvas& Canvas, const QRect& Rect) = 0;
  virtual QString DataID() const = 0;
  virtual QString Title() const = 0;
  virtual qxui::TColor BackColor() const { return qxui::clInfoBk; }
  virtual QString ViewID() const { return {}; }
  virtual bool CanSortByTriangles() const { return false; }
  virtual bool HasAbsoluteSwitch() const { return false; }
  virtual QString FormatValue(double Value) const;
  virtual bool Zoom(bool /*Out*/) { return false; }
  // The boards of the system pack, without the categories that are no industries.
  virtual void PickBoards();
  // The checked boards, in board order; then the frame sorts.
  virtual void RebuildBoards();
  virtual void LoadData() {}

  int BoardCount() const { return int(BoardList.size()); }
  TFinanceBoardData* Board(int Index) const { return BoardList.at(std::size_t(Index)); }
  std::vector<TFinanceBoardData*>& Boards() { return BoardList; }
  // The drawing manager, made on first need; false when none could be made.
  bool HasUIManager();
  IqxUIManager* UIManager() const { return Manager.get(); }
  // One centred line in the "没有行情数据" font.
  void DrawMessage(qxui::Canvas& Canvas, const QRect& Rect, const QString& Text) const;
  // A class name for the log.
  virtual const char* ClassName() const { return "TMagicCubeDrawItem"; }

  int DataVersion = -1;  // the frame's data version this view last saw

 protected:
  TMagicCubeViewHost* const Frame;
  std::vector<TFinanceBoardData*> BoardList;

 private:
  void moveRange(int32_t Offset);
  qxcom::ComPtr<IqxUIManager> Manager;
};

// The pack categories (level 1 of the system pack) that PickBoards leaves out.
bool IsExcludedCategory(const QString& Name);
