/*
 * Keeps a stack of pages inside one host widget, where only the top page is shown and sized to
 * fill the host. Push hides the old top, while pop, home and replace show the new top first and
 * then detach and defer-delete the removed pages. The mode controller maps its mode to an image
 * and resets the selected types each time the mode is set.
 */
#include "ui/rec_mode_controller.h"

#include <QApplication>
#include <QGuiApplication>

#include "core/deep_scan.h"
#include "ui/base_page.h"
#include "ui/texts.h"

namespace ui {
namespace {

// Destroying pages can take a moment (a page may hold a large tree).
class WaitCursor {
 public:
  // The override cursor lasts exactly as long as the scope, and copying is deleted so each set is
  // restored only once.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Deletes the pages directly, from the top of the stack down to the home page.
CDRRecModeController::~CDRRecModeController() {
  while (!pages_.empty()) {
    delete pages_.back();
    pages_.pop_back();
  }
}

void CDRRecModeController::Show(CBasePage* page) {
  page->setGeometry(host_->rect());
  page->show();
  page->raise();
  page->update();
}

void CDRRecModeController::Destroy(CBasePage* page) {
  page->hide();
  page->SetController(nullptr);
  // Deletion waits until control returns to Qt's event loop, so a page can be destroyed while its
  // own code is still on the stack.
  page->deleteLater();
}

void CDRRecModeController::PushPage(CBasePage* page) {
  if (!pages_.empty()) pages_.back()->hide();
  if (page->parentWidget() != host_) page->setParent(host_);
  page->SetController(this);
  pages_.push_back(page);
  Show(page);
}

void CDRRecModeController::PopPage() {
  if (pages_.empty()) return;
  CBasePage* removed = pages_.back();
  pages_.pop_back();
  // The page beneath is shown before the removed one goes, so the host never shows an empty area.
  if (!pages_.empty()) Show(pages_.back());
  WaitCursor wait;
  Destroy(removed);
}

void CDRRecModeController::GoHome() {
  if (pages_.empty()) return;
  Show(pages_.front());
  WaitCursor wait;
  // For example, a stack of three pages shows the front page and destroys the other two, top
  // first.
  while (pages_.size() > 1) {
    Destroy(pages_.back());
    pages_.pop_back();
  }
}

void CDRRecModeController::ReplaceHomePage(CBasePage* page) {
  WaitCursor wait;
  while (!pages_.empty()) {
    Destroy(pages_.back());
    pages_.pop_back();
  }
  PushPage(page);
}

void CDRRecModeController::FitTopPage() {
  // Only the top page is resized here, and a hidden page gets the host's size when Show brings it
  // up again.
  if (CBasePage* top = TopPage()) top->setGeometry(host_->rect());
}

QString UndeleteRecModeController::GetModeImage() const {
  switch (mode_) {
    case 1:
      return "DamagedRecoverySmall.png";
    case 2:
      return "LostRecoverySmall.png";
    case 3:
      return "MediaRecoverySmall.png";
    // Any mode other than 1, 2 or 3, including 0, gets the default image.
    default:
      return "UNDELETE.PNG";
  }
}

QString UndeleteRecModeController::GetModeName(int) const { return Text(507); }

void UndeleteRecModeController::SetMode(int mode) {
  mode_ = mode;
  // The home page sets the mode at every listing: the selection is replaced,
  // not appended to again, so it never holds a type twice.
  selectedTypes_ = core::DefaultDeepScanTypes();
}

}  // namespace ui
