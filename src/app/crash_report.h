// What the crash reporter offers to send and how it sends it: the files
// found in the program's data folder, their size and content views, the
// report archive, and the mail.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace app {

// One file offered for sending.
struct ReportFileEntry {
  QString path;         // full path
  QString description;  // "log file"
  QString sizeText;     // "1 KB "
  QString typeText;     // "Text Document"
  int send = 1;         // 1: ticked to be sent
};

// The files of the report found in `folder`, in this order: the log
// "qxrlog.log", the dump "qxrdump0.dmp" and the readable stack made from
// it, "crash-stack.txt". A file is listed only when it exists, can be read
// and is not empty.
std::vector<ReportFileEntry> CollectReportFiles(const QString& folder);

// (size + 512) / 1024, at least 1, with the system locale's digit grouping,
// then " KB ": 1 byte is "1 KB ", 5,000,000 bytes "4,883 KB ".
QString ReportSizeText(qint64 bytes);

// Shown as text when fewer than 5 of the first 100 bytes (bytes past the
// end count as 0) are control bytes: below 32 except 9 to 13, 127, and 128
// and above.
bool LooksLikeText(QByteArrayView bytes);
// Rows of 16 bytes, "0x%08x: ", the row's four little-endian 32-bit words
// "%08x ", its bytes as characters ('.' for control bytes), CR LF; the rows
// cover the bytes rounded up to a whole row and one more row when they fill
// whole rows (the bytes past the end are 0), and the view ends with one
// more CR LF.
QString HexView(QByteArrayView bytes);
// The content box's text for a file: its first 65536 bytes as text in the
// system's encoding or as the hex view. Empty when it cannot be read.
QString ReportFileView(const QString& path);

// The report archive: the program file's name with the part from its last
// dot on replaced by ".zip" ("tool.exe" gives "tool.zip"; a name without
// a dot gets ".zip" appended), in `folder`.
QString ReportArchivePath(const QString& programFile, const QString& folder);
// Packs the ticked entries whose files still exist, in list order, each
// under its bare name and deflated, into a new archive at `archive` made
// at the first such file (replacing an earlier one). Returns how many
// files were added: 0 when none was ticked or the archive could not be made.
int BuildReportArchive(const std::vector<ReportFileEntry>& entries, const QString& archive);

// The mail handed to the system's mail program.
struct ReportMail {
  QString recipientName;  // "Brontalix support"
  QString subject;
  QString address;  // the support address
  QString body;
  QString attachment;  // full path, or empty
};
// The mail program's command line: `xdg-email --utf8 --subject S --body B
// --attach FILE ADDRESS` (the parts that are empty left out), the
// texts cut as the mail programs take them.
QStringList MailArguments(const ReportMail& mail);
// Hands the mail to the mail program (BRONTALIX_MAIL_COMMAND when set,
// else xdg-email), with `parent` disabled until it returns. False at once
// for an empty address; a mail program that cannot be started is said in a
// message box (titled "CrashRep"); false also when it reports a failure.
bool SendReportMail(const ReportMail& mail, QWidget* parent);
// The mail command in use: BRONTALIX_MAIL_COMMAND, else "xdg-email".
QString MailCommand();

}  // namespace app
