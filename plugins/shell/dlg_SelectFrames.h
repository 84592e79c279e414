// The page picker: a borderless list of the main window's pages, most
// recently activated first, shown while the user cycles through the pages
// with Ctrl+Tab (or the wheel with the right button held). Releasing Ctrl
// activates the selected page; losing the focus closes it without a change.
#pragma once

#include "plugins/shell/frm_qxshell.h"

#include <QWidget>

#include <vector>

class TdlgSelectFrames final : public QWidget, public TPagePicker {
 public:
  static constexpr int ClientWidth = 328, ButtonHeight = 28;

  explicit TdlgSelectFrames(Tfmqxshell* Window);

  void Show(bool Forward) override;
  void Close(bool Activate) override;
  bool IsShown() const override { return Shown; }

  int SelectedIndex() const { return Selected; }
  // The pages' captions and image indexes as the buttons show them.
  QStringList Captions() const;
  std::vector<int32_t> ImageIndexes() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  struct TButton {
    QString Caption;
    int32_t ImageIndex = 0;
    TqxFrameItem* Page = nullptr;
  };
  void FillButtons();
  bool StillAPage(const TqxFrameItem* Page) const;

  Tfmqxshell* Window;
  std::vector<TButton> Buttons;
  int Selected = -1;
  int Pressed = -1;
  bool Shown = false;
};
