// Message boxes of the desktop program.
//
// With BRONTALIX_NO_MESSAGE_BOX set in the environment no box is shown: the
// title and text go to standard error as one line ("title: text") and to the
// log, and the box's default button is the answer. Automated runs (the
// watchdog tests, scripts started without a display) use it so that nothing
// waits for a click.
#pragma once

#include <QMessageBox>
#include <QString>

namespace ui {

// True when boxes are replaced by lines on standard error.
bool MessageBoxesSkipped();
// The text of the last box replaced that way (tests read it); empty before.
QString LastSkippedMessage();

// The title of the program's message boxes, and of its dialogs that have no
// caption of their own: the product's name.
QString ProductTitle();

// An information box with an OK button.
void ShowInformation(QWidget* parent, const QString& title, const QString& text);
// A question with Yes and No, No preselected; true only for Yes.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);

}  // namespace ui
