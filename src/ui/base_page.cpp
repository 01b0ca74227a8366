/*
 * Builds the wizard buttons that every page carries and keeps them at the page's bottom right on
 * each resize. It routes their clicks into the page's OnCommand. The base OnCommand handles only
 * Back and Home, and only after ConfirmLeave agrees, by asking the controller to pop the page or
 * go home.
 */
#include "ui/base_page.h"

#include <QFont>
#include <QResizeEvent>

#include "ui/message_box.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"

namespace ui {

// The buttons are children of the page, so Qt deletes them with it; the group only keeps their
// pointers.
CWizardBtnGroup::CWizardBtnGroup(QWidget* page)
    : next(new QPushButton(page)), back(new QPushButton(page)), deepScan(new QPushButton(page)) {
  QFont font("Tahoma");
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  for (QPushButton* b : {next, back, deepScan}) {
    b->setFont(font);
    b->setFixedSize(kWidth, kHeight);
  }
  deepScan->hide();
  Retranslate();
}

// Example: a 600 by 400 page puts Next at x = 600 - 8 - 103 = 489 and y = 400 - 5 - 29 = 366. Back
// goes at 489 - 120 = 369 and Deep Scan at 489 - 240 = 249.
void CWizardBtnGroup::Place(const QSize& pageSize) {
  constexpr int kRightMargin = 8, kBottomMargin = 5, kGap = 17;
  const int y = pageSize.height() - kBottomMargin - kHeight;
  const int nextX = pageSize.width() - kRightMargin - kWidth;
  next->move(nextX, y);
  back->move(nextX - kGap - kWidth, y);
  deepScan->move(nextX - 2 * (kGap + kWidth), y);
}

void CWizardBtnGroup::Retranslate() {
  next->setText(Text(314));
  next->setToolTip(Text(104));
  back->setText(Text(315));
  back->setToolTip(Text(103));
  deepScan->setText(Text(400));
  deepScan->setToolTip(Text(401));
}

CBasePage::CBasePage(QWidget* parent) : QWidget(parent), wizard_(this) {
  // Next and Deep Scan reach the base OnCommand too, where nothing handles them; a page that
  // overrides OnCommand acts on them.
  connect(wizard_.next, &QPushButton::clicked, this, [this] { OnCommand(kCmdNext); });
  connect(wizard_.back, &QPushButton::clicked, this, [this] { OnCommand(kCmdBack); });
  connect(wizard_.deepScan, &QPushButton::clicked, this, [this] { OnCommand(kCmdDeepScan); });
}

CBasePage::~CBasePage() = default;

void CBasePage::OnCommand(int command) {
  // A page with no controller has no stack to leave, so every command is dropped before
  // ConfirmLeave is asked.
  if (!controller_) return;
  if (command == kCmdBack && ConfirmLeave()) {
    controller_->PopPage();
  } else if (command == kCmdHome && ConfirmLeave()) {
    controller_->GoHome();
  }
}

void CBasePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  wizard_.Place(event->size());
}

bool ConfirmLeaveFoundFiles(QWidget* page) {
  return AskYesNo(page, ProductTitle(), Text(190));
}

}  // namespace ui
