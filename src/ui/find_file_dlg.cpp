/*
 * Builds the find dialog's form and turns each Find Next click into one call of the page's
 * IFileFinder. The dialog keeps no search position of its own: where the next search starts is up
 * to the finder. The dialog only stores the last outcome for LastOutcome and tells the user when
 * the finder reports that the search went round or found nothing.
 */
#include "ui/find_file_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/message_box.h"
#include "ui/ui_text.h"

namespace ui {

CFindFileDlg::CFindFileDlg(IFileFinder& finder, QWidget* parent)
    : QDialog(parent),
      finder_(finder),
      name_(new QLineEdit(this)),
      matchCase_(new QCheckBox(UiText("Match Case"), this)),
      wholeWord_(new QCheckBox(UiText("Whole Word"), this)),
      findNext_(new QPushButton(UiText("Find Next"), this)),
      close_(new QPushButton(UiText("Close"), this)) {
  setWindowTitle(UiText("Find file by name"));
  auto* label = new QLabel(UiText("Find Name:"), this);
  label->setBuddy(name_);
  name_->setMinimumWidth(220);

  auto* fields = new QGridLayout;
  fields->addWidget(label, 0, 0);
  fields->addWidget(name_, 0, 1);
  auto* options = new QHBoxLayout;
  options->addWidget(matchCase_);
  options->addWidget(wholeWord_);
  options->addStretch(1);
  fields->addLayout(options, 1, 1);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(findNext_);
  buttons->addWidget(close_);
  buttons->addStretch(1);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);

  // Find Next is the default button, so Return in the name field runs a search rather than closing
  // the dialog.
  findNext_->setDefault(true);
  connect(findNext_, &QPushButton::clicked, this, [this] { OnFindNext(); });
  // Close rejects the dialog, which is the same result as Escape.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// kFound and kRefused pass without a message here; the caller gets the outcome either way.
FindOutcome CFindFileDlg::OnFindNext() {
  last_ = finder_.FindNext(name_->text(), matchCase_->isChecked(), wholeWord_->isChecked());
  if (last_ == FindOutcome::kWentRound) {
    ShowInformation(this, windowTitle(), UiText("No more files found."));
  } else if (last_ == FindOutcome::kNotFound) {
    ShowInformation(this, windowTitle(), UiText("No files found"));
  }
  return last_;
}

}  // namespace ui
