// The market browser's grid filter: conditions on columns (all must hold),
// kept with the stored layout, the dialog "过滤器" that builds them and the
// list of recently used filters.
#pragma once

#include "plugins/chart/un_MBGridModel.h"

#include <QDialog>
#include <QString>
#include <vector>

class QComboBox;
class QDataStream;
class QVBoxLayout;

namespace mb {

enum class TMBFilterOp { Equal, NotEqual, Greater, GreaterOrEqual, Less, LessOrEqual, Contains, Count };

struct TMBFilterCondition {
  TMBColumn Column = TMBColumn::Close;
  TMBFilterOp Op = TMBFilterOp::Greater;
  QString Value;  // a number (may end in 万 or 亿) for value columns, text for 代码 and 名称
  bool operator==(const TMBFilterCondition&) const = default;
};

struct TMBFilter {
  std::vector<TMBFilterCondition> Conditions;
  bool Active = false;

  // True when every condition holds for the row; an empty cell holds none.
  bool Accepts(const TMBRow& row) const;
  // "收盘 > 10 且 名称 包含 银行" with the captions of the mode.
  QString Text(TMBCaptionMode mode) const;
  bool operator==(const TMBFilter&) const = default;
};

const char16_t* MBFilterOpText(TMBFilterOp op);
// The columns a condition may name: 代码, 名称 and the data columns.
bool IsMBFilterColumn(TMBColumn column);

// The conditions only; a filter read back is switched off.
void WriteMBFilter(QDataStream& out, const TMBFilter& filter);
// False when the bytes hold no valid filter.
bool ReadMBFilter(QDataStream& in, TMBFilter& filter);

// Recently used filters, the newest first, each once.
class TMBFilterHistory {
 public:
  static constexpr std::size_t kMaxCount = 10;
  void Add(const TMBFilter& filter);
  void Clear() { Items.clear(); }
  const std::vector<TMBFilter>& Filters() const { return Items; }

 private:
  std::vector<TMBFilter> Items;
};

// The dialog 过滤器: one row per condition (column, operator, value), the
// recent filters to start from, 确定, 取消 and 取消过滤 (filter off).
class TdlgMBFilter : public QDialog {
 public:
  TdlgMBFilter(QWidget* owner, const TMBFilter& filter, const TMBFilterHistory& history, TMBCaptionMode mode);

  // The filter as the dialog ended: on 确定 the conditions given (active
  // when there is one); on 取消过滤 the same conditions, switched off.
  TMBFilter Result() const;
  void AddCondition(const TMBFilterCondition& condition);
  int ConditionCount() const;
  QComboBox* RecentBox() const { return Recent; }

 private:
  // The rows of conditions not removed, in their order.
  std::vector<QWidget*> ConditionRows() const;
  void LoadConditions(const TMBFilter& filter);
  void Finish(bool active);

  TMBCaptionMode Mode;
  QVBoxLayout* Rows;
  QComboBox* Recent;
  std::vector<TMBFilter> RecentFilters;
  TMBFilter Ended;
};

}  // namespace mb
