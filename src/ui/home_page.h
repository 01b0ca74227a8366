// The home page, at the bottom of the page stack. For now it holds the head
// bar with the language button, the mode band and a notice where the list of
// volumes and disks will be; the list itself, its SCAN buttons and "Open disk
// image…" come with the next step of the desktop program.
#pragma once

#include <QLabel>
#include <QToolButton>

#include "ui/base_page.h"

namespace ui {

class CUndeletePartiPage : public CBasePage {
  Q_OBJECT

 public:
  static constexpr int kCmdLanguage = 49156;
  static constexpr int kHeadBarHeight = 51;
  static constexpr int kBandWidth = 250;

  explicit CUndeletePartiPage(QWidget* parent = nullptr);
  void OnCommand(int command) override;
  QToolButton* LanguageButton() const { return language_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title_;
  QLabel* modeCaption_;
  QLabel* notice_;
  QToolButton* language_;
};

}  // namespace ui
