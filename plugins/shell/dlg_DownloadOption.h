// The download options "下载设置" of one data kind: the kind's chunks as
// the service lists them in a check tree (dates grouped by year and month),
// the changed ones checked and highlighted; OK hands the checked ids back.
#pragma once

#include "plugins/shell/un_IndexCalculation.h"
#include "plugins/shell/un_UpdateItem.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDialog>
#include <QTreeWidgetItem>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QLabel;
class QPushButton;
namespace qxui {
class CheckTree;
}

// A row of the check tree: a chunk, or a year or month row above chunks.
class TIDTreeNode final : public QTreeWidgetItem {
 public:
  TIDTreeNode(int32_t ID, bool Changed, bool IsGroup) : ID(ID), Changed(Changed), IsGroup(IsGroup) {}
  const int32_t ID;  // the chunk id; yyyy on a year row, yyyymm on a month row
  const bool Changed;
  const bool IsGroup;
};

class TdlgDownloadOption final : public QDialog {
 public:
  explicit TdlgDownloadOption(IIndexCalcSite& Site, QWidget* Parent = nullptr);
  ~TdlgDownloadOption() override;

  // Binds the dialog to the kind and lists its chunks.
  void SetItem(const TqxUpdateItem& Item);
  // The checked chunks, ascending.
  std::vector<int32_t> GetChosenIDs() const;
  // The listing in flight, or null.
  Tqx2UITask* ListingTask() const { return Task.get(); }

  std::function<void(const QString& Text, unsigned Flags)> ShowMessage;

  QLabel* const CaptionLabel;
  qxui::CheckTree* const Tree;
  QPushButton* const OkButton;
  QPushButton* const CancelButton;

 protected:
  void done(int Result) override;

 private:
  struct Listing;
  void ShowListing(Listing&& Listed, Tqx2baseTask& Finished);
  void AddLeaf(int32_t ID);
  TIDTreeNode* GroupRow(int32_t ID, TIDTreeNode* Parent, const QString& Text, std::map<int32_t, TIDTreeNode*>& Rows);
  // Cancels the listing in flight and ends it before returning.
  void StopListing();

  IIndexCalcSite& Site;
  const TqxUpdateItem* Item = nullptr;
  qxcom::ComPtr<Tqx2UITask> Task;
  std::set<int32_t> ChangedIDs;
  std::map<int32_t, TIDTreeNode*> Years;
  std::map<int32_t, TIDTreeNode*> Months;
};

// The text of a chunk id: the date it reads as, in the system's short
// format, or the number when it is no date.
QString ChunkIDText(int32_t ID);
