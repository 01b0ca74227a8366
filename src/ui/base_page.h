// The pages of the main window's page stack and their wizard buttons.
#pragma once

#include <QPushButton>
#include <QWidget>

namespace ui {

class CDRRecModeController;

// Commands of the pages.
enum PageCommand {
  kCmdHome = 7001,
  kCmdBack = 7002,
  kCmdNext = 7003,
  kCmdDeepScan = 7007,
};

// Next, Back and Deep Scan at the bottom right of a page.
class CWizardBtnGroup {
 public:
  explicit CWizardBtnGroup(QWidget* page);
  // Next 8 pixels from the right edge and 5 from the bottom, Back to its
  // left with a gap of 17; Deep Scan left of Back.
  void Place(const QSize& pageSize);
  // Texts and tooltips in the language in force.
  void Retranslate();

  QPushButton* next;
  QPushButton* back;
  QPushButton* deepScan;  // hidden until a page offers a deep scan

  static constexpr int kWidth = 103;
  static constexpr int kHeight = 29;
};

// A page of the page stack. The controller that holds it hands it its
// commands; Back and Home leave the page only when ConfirmLeave agrees.
class CBasePage : public QWidget {
  Q_OBJECT

 public:
  explicit CBasePage(QWidget* parent = nullptr);
  ~CBasePage() override;

  // Whether the user may leave this page (Back, Home, closing the window).
  virtual bool ConfirmLeave() { return true; }
  // Back (7002) pops this page and Home (7001) goes to the bottom page,
  // each when ConfirmLeave agrees; other commands are the page's own.
  virtual void OnCommand(int command);

  CWizardBtnGroup& Wizard() { return wizard_; }
  void SetController(CDRRecModeController* controller) { controller_ = controller; }
  CDRRecModeController* Controller() const { return controller_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CWizardBtnGroup wizard_;
  CDRRecModeController* controller_ = nullptr;
};

// The question a page with found files asks before it is left: text 190,
// Yes and No with No preselected, titled with the product name.
bool ConfirmLeaveFoundFiles(QWidget* page);

}  // namespace ui
