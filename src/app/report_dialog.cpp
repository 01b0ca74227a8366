/*
 * Builds the crash reporter's two Qt dialogs. CDlg collects the report files from the setup's
 * folder when it is constructed and owns that entry vector. CDetails borrows the vector by
 * reference, shows one row per entry, and writes the check boxes back into the entries' send flags
 * only when Close is clicked. CDlg::Send then packs the ticked entries into the archive, builds
 * the mail from the typed description and hands it to the setup's sendMail callback.
 */
#include "app/report_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diag/log.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/ui_text.h"

namespace app {

using ui::ProgramIcon;
using ui::ShowInformation;
using ui::UiFormat;
using ui::UiText;

namespace {

// Column indices of the contents list; kColumns is the count, and every column before kSize has a
// fixed share in kColumnSixtyFourths.
enum Column { kSend, kName, kDescription, kType, kSize, kColumns };

// The list's columns share its width in sixty-fourths; "Size" takes the rest.
constexpr int kColumnSixtyFourths[] = {9, 18, 17, 12};

// The label gets a parent, so Qt deletes it together with that parent.
QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The font is taken by value, so the caller's font stays as it is and a bold copy is returned.
QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// Lays the list's columns out by the shares above whenever its width changes.
class ContentsList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  // Each fixed column gets its share of the viewport width, rounded down, and Size gets what
  // remains. For a 640-pixel viewport: 90, 180, 170 and 120, which leaves 80 for Size.
  void resizeEvent(QResizeEvent* event) override {
    QTreeWidget::resizeEvent(event);
    const int width = viewport()->width();
    int used = 0;
    for (int c = 0; c < kSize; ++c) {
      const int w = width * kColumnSixtyFourths[c] / 64;
      setColumnWidth(c, w);
      used += w;
    }
    // The shares add up to 56 of 64, so Size gets about an eighth of the width plus every rounding
    // remainder.
    setColumnWidth(kSize, std::max(0, width - used));
  }
};

// The content box shows lines ended by CR LF as plain lines.
QString ForDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

// --- CDetails ---

CDetails::CDetails(std::vector<ReportFileEntry>& entries, QWidget* parent) : QDialog(parent), entries_(entries) {
  setWindowTitle(UiText("Error Report Contents"));
  auto* layout = new QVBoxLayout(this);

  auto* headline = new QLabel(UiText("Please uncheck any files you do not wish to send."), this);
  QFont larger = headline->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.3);
  headline->setFont(larger);
  headline->setContentsMargins(24, 4, 4, 8);
  layout->addWidget(headline);

  list_ = new ContentsList(this);
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({UiText("Send"), UiText("Name"), UiText("Description"), UiText("Type"), UiText("Size")});
  list_->headerItem()->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
  // Stretching is off because ContentsList already gives Size the remaining width.
  list_->header()->setStretchLastSection(false);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMinimumHeight(90);
  // Rows are made in the order of entries_, so a row index is also an entry index. ShowFile and
  // StoreFlags both depend on this.
  for (const ReportFileEntry& e : entries_) {
    auto* item = new QTreeWidgetItem(list_);
    // No ItemIsEditable flag: the send box can be toggled, but the texts cannot be edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(kSend, e.send ? Qt::Checked : Qt::Unchecked);
    item->setText(kName, QFileInfo(e.path).fileName());
    item->setText(kDescription, e.description);
    item->setText(kType, e.typeText);
    item->setText(kSize, e.sizeText);
    item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    // Each text column repeats its text as a tooltip, which shows the whole text when the fixed
    // column width cuts it off.
    for (int c = kName; c < kColumns; ++c) item->setToolTip(c, item->text(c));
  }
  // The double-clicked item is turned back into its row index, which is also its entry index, for
  // ShowFile.
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { ShowFile(list_->indexOfTopLevelItem(item)); });
  layout->addWidget(list_, 1);

  layout->addWidget(new QLabel(UiText("Double-click a file to view its contents."), this));
  auto* fields = new QGridLayout;
  name_ = new QLabel(this);
  description_ = new QLabel(this);
  fields->addWidget(new QLabel(UiText("Name:"), this), 0, 0);
  fields->addWidget(name_, 0, 1);
  fields->addWidget(new QLabel(UiText("Description:"), this), 1, 0);
  fields->addWidget(description_, 1, 1);
  fields->setColumnStretch(1, 1);
  layout->addLayout(fields);

  content_ = new QPlainTextEdit(this);
  content_->setReadOnly(true);
  content_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setFixedPitch(true);
  // If the font system matches Courier New to a proportional font, the system's fixed-pitch font
  // is used instead.
  if (!QFontInfo(courier).fixedPitch()) courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  content_->setFont(courier);
  layout->addWidget(content_, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_ = new QPushButton(UiText("Close"), this);
  close_->setDefault(true);
  // Only Close stores the check boxes. Escape or the window frame rejects the dialog without
  // calling StoreFlags, so the entries keep their flags.
  connect(close_, &QPushButton::clicked, this, [this] {
    StoreFlags();
    accept();
  });
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  resize(640, 540);
}

void CDetails::ShowFile(int row) {
  // Rows out of range are ignored, including the -1 that indexOfTopLevelItem returns for an item
  // not in the list.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  const ReportFileEntry& e = entries_[static_cast<size_t>(row)];
  list_->setCurrentItem(list_->topLevelItem(row));
  name_->setText(QFileInfo(e.path).fileName());
  description_->setText(e.description);
  // ReportFileView supplies the text to show, and ForDisplay turns each CR LF into a single
  // newline before it is displayed.
  content_->setPlainText(ForDisplay(ReportFileView(e.path)));
}

// Copies each row's check state into the matching entry's send flag as 1 or 0. The loop stops at
// the shorter of the row count and entries_, so it never indexes past the vector.
void CDetails::StoreFlags() {
  for (int row = 0; row < list_->topLevelItemCount() && row < static_cast<int>(entries_.size()); ++row)
    entries_[static_cast<size_t>(row)].send = list_->topLevelItem(row)->checkState(kSend) == Qt::Checked ? 1 : 0;
}

// --- CDlg ---

CDlg::CDlg(ReportSetup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
  // An empty callback falls back to SendReportMail, so Send can call sendMail without checking it.
  if (!setup_.sendMail) setup_.sendMail = SendReportMail;
  setWindowTitle(setup_.title);
  setWindowIcon(ProgramIcon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);

  // The headline on a white band, as error reports are shown.
  auto* band = new QFrame(this);
  // Without autoFillBackground the palette's white Window colour would not be painted behind the
  // band.
  band->setAutoFillBackground(true);
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  band->setPalette(white);
  auto* bandLayout = new QHBoxLayout(band);
  bandLayout->setContentsMargins(16, 14, 16, 14);
  auto* headline = WrappedLabel(
      UiFormat("%s has encountered a problem and needs to close.  We are sorry for the inconvenience.", {setup_.title}),
      band);
  headline->setFont(Bold(headline->font()));
  bandLayout->addWidget(headline, 1);
  auto* icon = new QLabel(band);
  icon->setPixmap(ProgramIcon().pixmap(40, 40));
  icon->setAlignment(Qt::AlignTop | Qt::AlignRight);
  bandLayout->addWidget(icon);
  layout->addWidget(band);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(rule);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 6, 16, 0);
  body->setSpacing(8);
  body->addWidget(WrappedLabel(
      UiText("If you were in the middle of something, the information you were working on might be lost."), this));
  auto* ask = WrappedLabel(UiText("Please tell us about this problem."), this);
  ask->setFont(Bold(ask->font()));
  body->addWidget(ask);
  body->addWidget(WrappedLabel(UiText("We have created an error report that you can send to us.  We will treat this "
                                      "report as confidential and anonymous."),
                               this));
  body->addWidget(
      WrappedLabel(UiText("To help us diagnose the cause of this error and improve this software, please "
                          "describe what you were doing when this error occurred, and send this report to us."),
                   this));
  body->addWidget(WrappedLabel(UiText("Describe what you were doing when the error occurred  (optional):"), this));
  description_ = new QPlainTextEdit(this);
  description_->setTabChangesFocus(true);
  description_->setMinimumHeight(90);
  // Limits the description to kMaxDescription characters: longer text, such as a large paste, is
  // cut to the first 131072 and the cursor is moved to the end. setPlainText fires textChanged
  // again, but the text is then within the limit, so that call returns at once.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = description_->toPlainText();
    if (text.size() <= kMaxDescription) return;
    description_->setPlainText(text.left(kMaxDescription));
    description_->moveCursor(QTextCursor::End);
  });
  body->addWidget(description_, 1);

  auto* contents = new QHBoxLayout;
  contents->addWidget(new QLabel(UiText("To see what this report contains,"), this));
  // The translated text is HTML-escaped because the label renders rich text.
  auto* link =
      new QLabel(QStringLiteral("<a href=\"contents\">%1</a>").arg(UiText("Click Here.").toHtmlEscaped()), this);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // Any activated link opens the contents; the href value is not checked.
  connect(link, &QLabel::linkActivated, this, [this] { ShowContents(); });
  contents->addWidget(link);
  contents->addStretch(1);
  body->addLayout(contents);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  send_ = new QPushButton(UiText("Send Error Report"), this);
  dontSend_ = new QPushButton(UiText("Don't Send"), this);
  send_->setAutoDefault(false);
  // Don't Send is the default button, so Enter declines the report. setAutoDefault(false) stops
  // Send from becoming the default when it has focus.
  dontSend_->setDefault(true);
  connect(send_, &QPushButton::clicked, this, &CDlg::Send);
  connect(dontSend_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(send_);
  buttons->addWidget(dontSend_);
  body->addLayout(buttons);
  layout->addLayout(body, 1);

  setMinimumWidth(520);
  resize(540, 500);
  // entries_ is filled once, here. Every CDetails the dialog opens shares it by reference, so the
  // ticks stored by Close decide what Send packs.
  entries_ = CollectReportFiles(setup_.folder);
}

void CDlg::ShowContents(const std::function<void(CDetails&)>& prepare) {
  // With no files there is nothing to list, so the link does nothing.
  if (entries_.empty()) return;
  // The dialog is modal and lives on the stack, holding entries_ by reference; it is destroyed
  // when exec returns.
  CDetails details(entries_, this);
  // prepare gets the dialog before exec starts its event loop.
  if (prepare) prepare(details);
  details.exec();
}

void CDlg::Send() {
  // The subject is for whoever receives the report and stays in English.
  const QString subject = QStringLiteral("Error report for %1").arg(setup_.title).left(kMaxSubject);
  const QString body = description_->toPlainText().left(kMaxBody);
  // BuildReportArchive's count of packed entries decides the attachment: when the count is 0 or
  // less, the mail goes without one.
  const int added = BuildReportArchive(entries_, setup_.archive);
  const QString attachment = added > 0 ? setup_.archive : QString();
  // When no file is packed and no description is typed, the dialog stays open with a hint. Either
  // one alone is enough to send.
  if (added == 0 && body.isEmpty()) {
    ShowInformation(this, setup_.title,
                    UiText("Please select a file to send, or enter\na message describing the problem."));
    return;
  }
  LogTextA2("Crash report: %d files in %s, handing the mail over", added, qPrintable(attachment));
  // If the handover fails, the user is told the archive path and the address to send it to by
  // hand. The dialog closes either way.
  if (!setup_.sendMail({setup_.supportName, subject, setup_.supportAddress, body, attachment}, this))
    ShowInformation(this, setup_.title,
                    UiFormat("The error report was not sent.  Please send the file\n    '%s'\nto %s.",
                             {attachment, setup_.supportAddress}));
  accept();
}

}  // namespace app
