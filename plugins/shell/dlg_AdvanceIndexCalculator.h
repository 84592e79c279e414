// The advanced index calculation dialog "自定义指标计算": the user picks the
// stocks and boards, the indicator packs and the date range, and runs the
// calculation with the progress, cancel and end messages of "指标计算".
#pragma once

#include "plugins/shell/dlg_IndexCalcBase.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <array>

class TdlgAdvanceIndexCalculator final : public TIndexCalcDialogBase {
 public:
  // Row kinds of the tree (Qt::UserRole + 1): stocks and calculable boards.
  enum TRowKind { rkOther = 0, rkStock = 1, rkSector = 2 };

  // Prepares the quote module's caches and reads the board packs; raises the
  // component error when a service is missing (the dialog is then not shown).
  TdlgAdvanceIndexCalculator(IIndexCalcSite& Site, const TCalcEngineMaker& EngineMaker, QWidget* Parent = nullptr);

  QTreeWidget* const Rows;
  // "[&1]常用指标" .. "[&5]大盘指标": the three stock packs, boards, composite index.
  std::array<QCheckBox*, 5> PackItems{};
  QRadioButton* const AutoStartDate;
  QRadioButton* const CustomStartDate;
  QDateEdit* const StartDate;
  QRadioButton* const AutoEndDate;
  QRadioButton* const CustomEndDate;
  QDateEdit* const EndDate;
  QPushButton* const CloseButton;

  void Start();

 private:
  void AddStockRows();
  void AddPackRows(const std::vector<TCalcPack>& Packs);
  // False (with a message) when the choices make no run.
  bool Request();

  std::shared_ptr<ICalcEngine> Engine;  // shared with a run
};
