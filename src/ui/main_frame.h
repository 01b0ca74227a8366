// The main window: the page stack in its client area, the window title of
// the identity values, 970 x 680 at first and never smaller than 610 x 480.
#pragma once

#include <QWidget>

#include <memory>

#include "ui/rec_mode_controller.h"

namespace ui {

class CUndeleteMainFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInitialWidth = 970, kInitialHeight = 680;
  static constexpr int kMinimumWidth = 610, kMinimumHeight = 480;

  // Makes the controller, sets mode 0 and pushes the home page.
  explicit CUndeleteMainFrame(QWidget* parent = nullptr);
  ~CUndeleteMainFrame() override;

  CDRRecModeController& Controller() { return *controller_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The page on top is asked ConfirmLeave; a refusal keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<CDRRecModeController> controller_;
};

// The program's icon, drawn here rather than loaded.
QIcon ProgramIcon();

}  // namespace ui
