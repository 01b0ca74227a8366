/*
 * Wraps Qt's information and question boxes. When an environment variable is set, each box is
 * instead reported by Report to standard error and the log, and the box's default answer is
 * returned.
 */
#include "ui/message_box.h"

#include <QByteArray>

#include <cstdio>

#include "common/identity.h"
#include "diag/log.h"

namespace ui {
namespace {

QString g_lastSkipped;

void Report(const QString& title, const QString& text) {
  // LastSkippedMessage reads this; only the text is kept, not the title.
  g_lastSkipped = text;
  const QByteArray line = (title + ": " + text).toUtf8();
  std::fprintf(stderr, "%s\n", line.constData());
  std::fflush(stderr);
  LogTextA2("Message: %s", line.constData());
}

}  // namespace

QString ProductTitle() { return QString::fromUtf8(identity::kProductName); }

QString LastSkippedMessage() { return g_lastSkipped; }

bool MessageBoxesSkipped() { return qEnvironmentVariableIsSet("BRONTALIX_NO_MESSAGE_BOX"); }

void ShowInformation(QWidget* parent, const QString& title, const QString& text) {
  if (MessageBoxesSkipped()) {
    Report(title, text);
    return;
  }
  QMessageBox::information(parent, title, text);
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  if (MessageBoxesSkipped()) {
    Report(title, text);
    // False matches the No that the real box preselects.
    return false;
  }
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace ui
