#include "ui/home_page.h"

#include <QPainter>
#include <QResizeEvent>

#include "app/identity.h"
#include "common/language_pack.h"
#include "ui/language.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"

namespace ui {
namespace {

const QColor kPageBackground(0xEF, 0xF3, 0xF7);
const QColor kBand(0x52, 0x52, 0x52);
const QColor kHeadBar(0xFF, 0xFF, 0xFF);

}  // namespace

CUndeletePartiPage::CUndeletePartiPage(QWidget* parent)
    : CBasePage(parent),
      title_(new QLabel(this)),
      modeCaption_(new QLabel(this)),
      notice_(new QLabel(this)),
      language_(new QToolButton(this)) {
  // The home page is the first step: nothing to go back to, nothing next.
  Wizard().next->hide();
  Wizard().back->hide();

  QFont titleFont("Lucida Sans Unicode");
  titleFont.setPixelSize(24);
  title_->setFont(titleFont);
  title_->setText(QString::fromStdString(UndeleteDRConfig::Get().ShortProductName()));
  title_->adjustSize();
  title_->move(180, 20 - title_->height() / 4);

  QFont tahoma("Tahoma");
  tahoma.setPixelSize(12);
  modeCaption_->setFont(tahoma);
  modeCaption_->setStyleSheet("color: #F0EFF2; font-weight: bold;");
  modeCaption_->setText(Text(507));
  modeCaption_->setAlignment(Qt::AlignCenter);

  notice_->setFont(tahoma);
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setStyleSheet("color: #505050;");
  notice_->setText(
      "The volumes and disks of this computer will be listed here, each with a SCAN button, "
      "together with \"Open disk image…\".");

  const lang::LanguageRow* row = lang::LanguageForCode(CurrentLanguageCode().toStdString());
  language_->setText(QString::fromUtf8(row ? row->nativeName : "English") + QString::fromUtf8(" ▾"));
  language_->setAutoRaise(true);
  language_->setFont(tahoma);
  language_->adjustSize();
  connect(language_, &QToolButton::clicked, this, [this] { OnCommand(kCmdLanguage); });
}

void CUndeletePartiPage::OnCommand(int command) {
  if (command != kCmdLanguage) {
    CBasePage::OnCommand(command);
    return;
  }
  const int answer = ChooseLanguage(language_, this);
  if (answer == 0) {
    ShowInformation(this, QString::fromStdString(UndeleteDRConfig::Get().ProductName()), "Set locale failed.");
  } else if (answer == 1) {
    // Texts are read when a window is made: a new home page shows the new
    // language. This page goes once control is back in the event loop.
    if (auto* frame = qobject_cast<CUndeleteMainFrame*>(window())) frame->RebuildHomePage();
  }
}

void CUndeletePartiPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kPageBackground);
  p.fillRect(QRect(0, 0, width(), kHeadBarHeight), kHeadBar);
  p.setPen(QColor(0xD0, 0xD0, 0xD0));
  p.drawLine(0, kHeadBarHeight - 1, width(), kHeadBarHeight - 1);
  p.fillRect(QRect(0, kHeadBarHeight, kBandWidth, height() - kHeadBarHeight), kBand);
}

void CUndeletePartiPage::resizeEvent(QResizeEvent* event) {
  CBasePage::resizeEvent(event);
  const QSize s = event->size();
  language_->move(s.width() - language_->width() - 12, (kHeadBarHeight - language_->height()) / 2);
  modeCaption_->setGeometry(5, kHeadBarHeight + 12, kBandWidth - 10, 55);
  constexpr int kMargin = 7;
  notice_->setGeometry(kBandWidth + kMargin * 4, kHeadBarHeight + kMargin * 4, s.width() - kBandWidth - kMargin * 8,
                       s.height() - kHeadBarHeight - kMargin * 8);
}

}  // namespace ui
