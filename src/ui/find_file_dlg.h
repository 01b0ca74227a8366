// "Find file by name": finds the next file of the browser's list whose name
// matches, walking on through the folder tree when the list has no more.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

// What a Find Next did.
enum class FindOutcome {
  kFound,      // a file was focused
  kWentRound,  // the next match is the search's first one again
  kNotFound,   // nothing matches anywhere
  kRefused,    // the text holds a character no file name holds: nothing searched
};

// The page side of the find dialog.
class IFileFinder {
 public:
  virtual ~IFileFinder() = default;
  // Focuses the next matching file after the focused row. An empty text
  // stands for "*".
  virtual FindOutcome FindNext(const QString& text, bool matchCase, bool wholeWord) = 0;
};

class CFindFileDlg : public QDialog {
  Q_OBJECT

 public:
  CFindFileDlg(IFileFinder& finder, QWidget* parent = nullptr);

  QLineEdit* NameEdit() const { return name_; }
  QCheckBox* MatchCase() const { return matchCase_; }
  QCheckBox* WholeWord() const { return wholeWord_; }
  QPushButton* FindNextButton() const { return findNext_; }
  QPushButton* CloseButton() const { return close_; }
  // The outcome of the last Find Next.
  FindOutcome LastOutcome() const { return last_; }

  // Runs Find Next and says when nothing (more) was found.
  FindOutcome OnFindNext();

 private:
  IFileFinder& finder_;
  QLineEdit* name_;
  QCheckBox* matchCase_;
  QCheckBox* wholeWord_;
  QPushButton* findNext_;
  QPushButton* close_;
  FindOutcome last_ = FindOutcome::kNotFound;
};

}  // namespace ui
