/*
 * Builds the main window: it sets the title, icon, sizes and a white background, then starts its
 * mode controller in mode 0 with a CUndeletePartiPage pushed as the first page. Each resize is
 * passed on to the controller so the top page keeps fitting the window. A close request is sent to
 * the top page first. ProgramIcon paints the icon at five sizes from code, with no image file.
 */
#include "ui/main_frame.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "common/identity.h"
#include "ui/base_page.h"
#include "ui/home_page.h"

namespace ui {

CUndeleteMainFrame::CUndeleteMainFrame(QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<UndeleteRecModeController>(this)) {
  // "Brontalix Undelete | 0.1.0".
  setWindowTitle(QStringLiteral("%1 | %2").arg(QString::fromUtf8(identity::kProductName),
                                               QString::fromUtf8(identity::kVersionText)));
  setWindowIcon(ProgramIcon());
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kInitialWidth, kInitialHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  controller_->SetMode(0);
  controller_->PushPage(new CUndeletePartiPage(this));
}

CUndeleteMainFrame::~CUndeleteMainFrame() = default;

void CUndeleteMainFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // This runs after the base handler, so the page is fitted to the size that has just been
  // applied.
  controller_->FitTopPage();
}

void CUndeleteMainFrame::closeEvent(QCloseEvent* event) {
  CBasePage* top = controller_->TopPage();
  // With no page on top the close goes ahead; only a refusal from ConfirmLeave cancels it.
  if (top && !top->ConfirmLeave()) {
    event->ignore();
    return;
  }
  event->accept();
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing uses a 64 by 64 grid, and this scale maps it onto each pixmap (0.25 for the
    // 16-pixel one, 4 for the 256-pixel one), so every size shows the same picture.
    p.scale(size / 64.0, size / 64.0);
    // A disk platter ...
    p.setPen(QPen(QColor(0x30, 0x40, 0x58), 2));
    p.setBrush(QColor(0xC8, 0xD4, 0xE4));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(QColor(0x30, 0x40, 0x58));
    p.drawEllipse(QRectF(27, 27, 10, 10));
    // ... and the green arrow that brings a file back from it.
    QPainterPath arrow;
    arrow.moveTo(20, 44);
    arrow.cubicTo(20, 26, 30, 18, 44, 18);
    arrow.lineTo(44, 10);
    arrow.lineTo(58, 24);
    arrow.lineTo(44, 38);
    arrow.lineTo(44, 30);
    arrow.cubicTo(34, 30, 28, 34, 20, 44);
    p.setPen(QPen(QColor(0x1E, 0x6B, 0x2E), 1.5));
    p.setBrush(QColor(0x3C, 0xB0, 0x4E));
    p.drawPath(arrow);
    // The painter is ended before the pixmap is copied into the icon, so painting on it is
    // finished.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ui
