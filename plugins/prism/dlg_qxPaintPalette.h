// The tool palette "界面工具" of one drawing manager: a "选择工具" group with
// "不选择工具" and a button per selector and painter, and a "属性" group with
// the option frame of the current tool. Closing only hides it.
#pragma once

#include "plugins/prism/un_qxUIIntf.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <vector>

class QButtonGroup;
class QLabel;
class QToolButton;

// Places of the tool buttons ("不选择工具" first) and the height of their
// group: a = (GroupWidth - 8) div (button width + 2) buttons per row, rows 29
// pixels apart from top 28, the row centred; the group's height is
// ((a + ToolCount) div a) * (button height + 1) + 36.
struct TPaletteLayout {
  std::vector<QPoint> Places;
  int GroupHeight = 0;
};
TPaletteLayout PaletteLayout(int GroupWidth, QSize Button, int ToolCount);

// A titled panel of the palette: a caption strip and a body below it.
class TPaletteGroup final : public QWidget {
 public:
  TPaletteGroup(const QString& Caption, QWidget* Parent);
  void SetCaption(const QString& Caption);
  QString Caption() const { return Caption_; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QString Caption_;
};

class TdlgPaintPalette final : public QDialog {
 public:
  explicit TdlgPaintPalette(QWidget* Parent = nullptr);
  ~TdlgPaintPalette() override;

  // The manager whose tools the palette shows; null detaches it.
  void SetManager(IqxUIManager* Value);
  // Shows the option frame of the tool in the "属性" group.
  void ShowToolOptions(IqxUITool* Tool);

  TPaletteGroup* ToolsGroup() const { return grpTools; }
  TPaletteGroup* OptionsGroup() const { return RzGroup2; }
  QToolButton* NullButton() const { return tbNull; }
  // The tool buttons in order (without "不选择工具").
  const std::vector<QToolButton*>& ToolButtons() const { return Buttons; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void addToolButton(IqxUITool* Tool);
  void layoutButtons();
  void toolClicked(IqxUITool* Tool);
  void clearButtons();

  TPaletteGroup* grpTools;
  TPaletteGroup* RzGroup2;
  QToolButton* tbNull;
  QButtonGroup* Group;
  std::vector<QToolButton*> Buttons;
  std::vector<qxcom::ComPtr<IqxUITool>> ButtonTools;
  IqxUIManager* Manager = nullptr;  // the manager owns the palette
  qxcom::ComPtr<IqxUITool> ShownTool;
  bool Placed = false;
};
