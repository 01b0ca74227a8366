// The crash reporter's windows: the report dialog that asks the user to
// describe what happened and send the collected files, and the contents
// dialog that lists those files with a check box each and shows what a
// file holds.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "app/crash_report.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace app {

// Where the report's files are and how the report leaves.
struct ReportSetup {
  QString title;        // the program's name: the caption and the headline
  QString folder;       // where the log, the dump and the readable stack lie
  QString archive;      // the report archive to make
  QString supportName;  // "Brontalix support"
  QString supportAddress;
  // Hands the mail over; SendReportMail unless a test replaces it.
  std::function<bool(const ReportMail&, QWidget*)> sendMail;
};

// The contents dialog, "Error Report Contents": one row per file, its
// check box the entry's send flag. Close stores the check boxes back into
// the entries; leaving the dialog any other way keeps them as they were.
class CDetails : public QDialog {
  Q_OBJECT

 public:
  CDetails(std::vector<ReportFileEntry>& entries, QWidget* parent = nullptr);

  // Shows row `row`'s name, description and content (a double click does it).
  void ShowFile(int row);
  // For tests and screenshots.
  QTreeWidget* List() const { return list_; }
  QPlainTextEdit* Content() const { return content_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  void StoreFlags();

  std::vector<ReportFileEntry>& entries_;
  QTreeWidget* list_;
  QLabel* name_;
  QLabel* description_;
  QPlainTextEdit* content_;
  QPushButton* close_;
};

// The report dialog. Its file list is made when it opens, from the files
// in the setup's folder.
class CDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxDescription = 131072;
  static constexpr int kMaxBody = 65533;
  static constexpr int kMaxSubject = 998;

  explicit CDlg(ReportSetup setup, QWidget* parent = nullptr);

  std::vector<ReportFileEntry>& Entries() { return entries_; }
  // "Click Here.": the contents dialog, when there is anything to show.
  // `prepare`, when given, gets the dialog before it runs (tests close it).
  void ShowContents(const std::function<void(CDetails&)>& prepare = {});
  // "Send Error Report": packs the ticked files, hands the mail over and
  // closes; keeps the dialog open (with a message) when there is nothing
  // to send at all.
  void Send();

  // For tests and screenshots.
  QPlainTextEdit* Description() const { return description_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* DontSendButton() const { return dontSend_; }

 private:
  ReportSetup setup_;
  std::vector<ReportFileEntry> entries_;
  QPlainTextEdit* description_;
  QPushButton* send_;
  QPushButton* dontSend_;
};

}  // namespace app
