/*
 * Backs the crash reporter. It finds the report files in a folder, sizes them, shows each as text
 * or as a hex dump, packs the ticked ones into a zip with minizip, and hands a mail carrying the
 * archive to an external mail program. CollectReportFiles produces the entries that
 * BuildReportArchive packs at the path ReportArchivePath names. SendReportMail runs MailCommand
 * with MailArguments inside a local event loop.
 */
#include "app/crash_report.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <zip.h>

#include <array>
#include <cstdio>
#include <memory>

#include "app/crash_dump.h"
#include "diag/log.h"
#include "platform/crash_handler.h"
#include "ui/message_box.h"
#include "ui/ui_text.h"

namespace app {
namespace {

// The content view reads at most this many bytes; the text test looks at the first kSniffBytes of
// them and allows up to kMaxControlBytesInText control bytes there.
constexpr qint64 kViewBytes = 65536;
constexpr int kSniffBytes = 100;
constexpr int kMaxControlBytesInText = 4;
// The longest name, subject or path and the longest body the mail programs
// are handed.
constexpr qsizetype kMaxMailField = 517;
constexpr qsizetype kMaxMailBody = 65533;
// A mail program that is still open after this long is left to the user
// (some stay open until their window is closed); the report counts as handed over.
constexpr int kMailWaitMs = 120000;
// The read size per write into the archive, so a large dump is never held whole in memory.
constexpr qint64 kArchiveChunk = 64 * 1024;

// Tab, line feed, vertical tab, form feed and carriage return count as text; bytes 128 and above
// count as control, so UTF-8 text rich in non-ASCII letters can show as hex.
bool IsControlByte(uint8_t b) { return (b < 32 && !(b >= 9 && b <= 13)) || b == 127 || b >= 128; }

bool Readable(const QString& path) {
  QFile file(path);
  // An empty file counts as unreadable, so it is never offered.
  return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

bool AddToArchive(zipFile zip, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  zip_fileinfo info{};
  const QDateTime modified = QFileInfo(path).lastModified();
  info.tmz_date.tm_sec = static_cast<uInt>(modified.time().second());
  info.tmz_date.tm_min = static_cast<uInt>(modified.time().minute());
  info.tmz_date.tm_hour = static_cast<uInt>(modified.time().hour());
  info.tmz_date.tm_mday = static_cast<uInt>(modified.date().day());
  // QDate months run from 1 to 12 and tm_mon from 0 to 11; the year is stored in full.
  info.tmz_date.tm_mon = static_cast<uInt>(modified.date().month() - 1);
  info.tmz_date.tm_year = static_cast<uInt>(modified.date().year());
  const QByteArray name = QFileInfo(path).fileName().toUtf8();
  // Zip64 as needed: a dump or log has no size limit of its own.
  if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, file.size() >= 0xffffffffLL ? 1 : 0) != ZIP_OK)
    return false;
  bool ok = true;
  while (ok && !file.atEnd()) {
    const QByteArray chunk = file.read(kArchiveChunk);
    // An empty chunk before the end means a read error, and breaking here avoids looping forever.
    if (chunk.isEmpty()) break;
    ok = zipWriteInFileInZip(zip, chunk.constData(), static_cast<unsigned>(chunk.size())) == ZIP_OK;
  }
  // The entry is closed even after a failed write; the file counts as added only when both the
  // writes and the close succeed.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

std::vector<ReportFileEntry> CollectReportFiles(const QString& folder) {
  struct Row {
    QString name, description, type;
  };
  // The listing order is fixed, and the dump is always looked for under index 0.
  const std::array<Row, 3> table{{
      {QString::fromUtf8(kWatchdogLogName), ui::UiText("log file"), ui::UiText("Text Document")},
      {QString::fromStdString(platform::CrashDumpName(0)), ui::UiText("crash dump file"), ui::UiText("DMP File")},
      {QString::fromUtf8(kCrashStackName), ui::UiText("crash stack, readable"), ui::UiText("Text Document")},
  }};
  std::vector<ReportFileEntry> entries;
  for (const Row& row : table) {
    const QString path = QDir(folder).filePath(row.name);
    if (!Readable(path)) continue;
    entries.push_back({path, row.description, ReportSizeText(QFileInfo(path).size()), row.type, 1});
  }
  return entries;
}

QString ReportSizeText(qint64 bytes) {
  // Negative sizes count as 0, and anything below 512 bytes still shows as "1 KB ".
  const qint64 kb = std::max<qint64>(1, (std::max<qint64>(bytes, 0) + 512) / 1024);
  return QLocale::system().toString(kb) + QStringLiteral(" KB ");
}

bool LooksLikeText(QByteArrayView bytes) {
  int control = 0;
  // All kSniffBytes positions are counted, padding included: a 90-byte text gets 10 padded zeros
  // counted as control and shows as hex.
  for (int i = 0; i < kSniffBytes; ++i) {
    const uint8_t b = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
    if (IsControlByte(b)) ++control;
  }
  return control <= kMaxControlBytesInText;
}

QString HexView(QByteArrayView bytes) {
  // There are size / 16 + 1 rows: 0 bytes give 1 row of zeros, 16 bytes give 2 rows and 17 bytes
  // give 2 rows.
  const qsizetype rows = bytes.size() / 16 + 1;
  QString view;
  view.reserve(rows * 80);
  // A row is at most 66 characters (12 for the offset, 36 for the words, 16 characters and CR LF),
  // well within 96.
  char line[96];
  for (qsizetype row = 0; row < rows; ++row) {
    uint8_t b[16] = {};
    for (int i = 0; i < 16; ++i) {
      const qsizetype at = row * 16 + i;
      b[i] = at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
    }
    auto word = [&](int w) {
      // Words are little-endian: bytes 01 02 03 04 print as 04030201.
      return static_cast<unsigned>(b[4 * w]) | static_cast<unsigned>(b[4 * w + 1]) << 8 |
             static_cast<unsigned>(b[4 * w + 2]) << 16 | static_cast<unsigned>(b[4 * w + 3]) << 24;
    };
    int n = std::snprintf(line, sizeof line, "0x%08x: %08x %08x %08x %08x ", static_cast<unsigned>(row * 16), word(0),
                          word(1), word(2), word(3));
    for (int i = 0; i < 16; ++i) line[n++] = b[i] < 32 || b[i] >= 127 ? '.' : static_cast<char>(b[i]);
    line[n++] = '\r';
    line[n++] = '\n';
    view += QLatin1StringView(line, n);
  }
  view += QStringLiteral("\r\n");
  return view;
}

QString ReportFileView(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(kViewBytes);
  // Only the first kViewBytes are shown, so a longer file shows its start.
  return LooksLikeText(bytes) ? QString::fromLocal8Bit(bytes) : HexView(bytes);
}

QString ReportArchivePath(const QString& programFile, const QString& folder) {
  QString name = QFileInfo(programFile).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  // A name whose only dot is its first character, such as ".tool", becomes ".zip".
  if (dot >= 0) name.truncate(dot);
  return QDir(folder).filePath(name + QStringLiteral(".zip"));
}

int BuildReportArchive(const std::vector<ReportFileEntry>& entries, const QString& archive) {
  zipFile zip = nullptr;
  bool refused = false;
  int added = 0;
  for (const ReportFileEntry& entry : entries) {
    if (!entry.send || !QFileInfo::exists(entry.path)) continue;
    // The archive is made only at the first ticked file that exists, so when there is none an
    // earlier archive at that path is left untouched. A refusal is logged once and never retried.
    if (!zip && !refused) {
      QFile::remove(archive);  // a new archive, never one added to
      zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
      refused = zip == nullptr;
      if (refused) LogTextA4("Crash report: the archive %s could not be made", qPrintable(archive));
    }
    // Once the archive cannot be made, all remaining entries are skipped.
    if (!zip) break;
    if (AddToArchive(zip, entry.path))
      ++added;
    else
      LogTextA4("Crash report: %s could not be added to the archive", qPrintable(entry.path));
  }
  // A failed final close makes the result 0 even when files were added.
  if (zip && zipClose(zip, nullptr) != ZIP_OK) {
    LogTextA4("Crash report: the archive %s could not be completed", qPrintable(archive));
    return 0;
  }
  return added;
}

QString MailCommand() {
  const QString command = qEnvironmentVariable("BRONTALIX_MAIL_COMMAND");
  return command.isEmpty() ? QStringLiteral("xdg-email") : command;
}

QStringList MailArguments(const ReportMail& mail) {
  QStringList arguments{QStringLiteral("--utf8")};
  if (!mail.subject.isEmpty()) arguments << QStringLiteral("--subject") << mail.subject.left(kMaxMailField);
  if (!mail.body.isEmpty()) arguments << QStringLiteral("--body") << mail.body.left(kMaxMailBody);
  if (!mail.attachment.isEmpty()) arguments << QStringLiteral("--attach") << mail.attachment.left(kMaxMailField);
  // The mail programs take a bare address here; the display name is for
  // the messages that name the recipient.
  arguments << mail.address.left(kMaxMailField);
  return arguments;
}

bool SendReportMail(const ReportMail& mail, QWidget* parent) {
  if (mail.address.isEmpty()) return false;
  // On the heap and not owned: a mail program still open after the wait is
  // left running, and the object goes when it ends.
  auto* process = new QProcess;
  QEventLoop loop;
  bool finished = false, failedToStart = false;
  // The connections use the loop as their context, so they are dropped when the loop is destroyed
  // on return, and a mail program left running cannot later touch these locals.
  QObject::connect(process, &QProcess::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  // Only FailedToStart ends the wait early; other errors leave the wait to the finished signal or
  // the timer.
  QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      failedToStart = true;
      loop.quit();
    }
  });
  QTimer::singleShot(kMailWaitMs, &loop, &QEventLoop::quit);

  // The QPointer guards against the widget being destroyed while the loop runs.
  QPointer<QWidget> disabled = parent;
  if (disabled) disabled->setEnabled(false);
  process->start(MailCommand(), MailArguments(mail));
  loop.exec();
  if (disabled) {
    disabled->setEnabled(true);
    disabled->activateWindow();
  }

  if (failedToStart) {
    LogTextA4("Crash report: %s could not be started: %s", qPrintable(MailCommand()),
              qPrintable(process->errorString()));
    delete process;
    ui::ShowInformation(parent, QStringLiteral("CrashRep"),
                        ui::UiFormat("The mail program %s could not be started.", {MailCommand()}));
    return false;
  }
  // The wait timed out with the program still running: the process object is kept and deletes
  // itself when the program ends, and the report counts as handed over.
  if (!finished) {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
  }
  // An abnormal exit or a non-zero exit code counts as failure.
  const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  if (!ok) LogTextA4("Crash report: %s ended with code %d", qPrintable(MailCommand()), process->exitCode());
  delete process;
  return ok;
}

}  // namespace app
