/*
 * Previews a found file. OpenPreview checks with PreviewRefusal that the file may be previewed,
 * reads the whole file into a byte vector on the core worker while a progress dialog pumps events,
 * and then shows DRFilePreviewDlg. The dialog owns the bytes and gives the same span to three
 * tabs: DRTextViewer splits it into lines once and paints only the visible ones, DRHexViewer
 * paints 16-byte rows under a heading, and CImageWindow decodes it with Qt's image readers. Both
 * scrolling views share ScrollByKey, and a replaceable PreviewRunner decides what is done with the
 * finished dialog.
 */
#include "ui/preview_dialog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "model/callbacks.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/worker.h"
#include "recovery/save_file.h"
#include "ui/message_box.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep their
// own code point, as its converter does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F go through the table; every other byte keeps its own value as the code point,
// the range where Windows-1252 and Latin-1 agree.
char16_t Cp1252(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t{b}; }

QFont CourierFont(int pixels) {
  // Courier New is asked for by name; the TypeWriter hint and fixed pitch let Qt pick another
  // monospaced font when it is not installed.
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(pixels);
  return font;
}

// The keys both scrolling views answer: arrows, Page Up/Down, Home, End.
bool ScrollByKey(QAbstractScrollArea* area, QKeyEvent* event) {
  // True means the key was handled and the caller skips the base handler; Home and End jump to the
  // ends of the vertical bar only.
  QScrollBar* v = area->verticalScrollBar();
  QScrollBar* h = area->horizontalScrollBar();
  switch (event->key()) {
    case Qt::Key_Up:
      v->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return true;
    case Qt::Key_Down:
      v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return true;
    case Qt::Key_PageUp:
      v->triggerAction(QAbstractSlider::SliderPageStepSub);
      return true;
    case Qt::Key_PageDown:
      v->triggerAction(QAbstractSlider::SliderPageStepAdd);
      return true;
    case Qt::Key_Home:
      v->setValue(v->minimum());
      return true;
    case Qt::Key_End:
      v->setValue(v->maximum());
      return true;
    case Qt::Key_Left:
      h->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return true;
    case Qt::Key_Right:
      h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return true;
    default:
      return false;
  }
}

// Progress of reading a file into memory: bytes counted on the worker, read
// by the pump; Cancel sets the flag the worker's next report answers with.
class ReadProgress : public IFileRecoverCallback {
 public:
  int BeginRecovery(uint32_t, uint64_t) override { return Answer(); }
  int FilesDone(uint32_t) override { return Answer(); }
  // Called from the worker; the atomic total can be read by the pump on the UI side while it
  // grows.
  int BytesDone(uint64_t n) override {
    bytes_ += n;
    return Answer();
  }
  int BytesUndone(uint64_t) override { return Answer(); }
  int CurrentFile(std::u16string_view) override { return Answer(); }
  int Poll() override { return Answer(); }

  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_.load(); }
  uint64_t Bytes() const { return bytes_.load(); }

 private:
  // Every callback returns this, so a Cancel is seen at the worker's next report of any kind: -1
  // once cancelled, else 0.
  int Answer() const { return cancelled_.load() ? -1 : 0; }
  std::atomic<bool> cancelled_{false};
  std::atomic<uint64_t> bytes_{0};
};

PreviewRunner& Runner() {
  // Built on first use and empty until SetPreviewRunner assigns one; while it is empty OpenPreview
  // falls back to exec().
  static PreviewRunner runner;
  return runner;
}

}  // namespace

// --- CanPreview ---

QString PreviewRefusal(const IFileProperties& p) {
  // The size is checked before the valid-field mask is read, so a size of 0 refuses even when the
  // size field is not marked valid.
  if (p.GetSize() == 0) return UiText("Cannot preview this file.");
  const uint32_t valid = p.GetValidFields();
  // Records with unknown attributes end the checks here, so the size limit does not apply to them
  // either.
  if ((valid & FIELD_ATTRIBUTES) == 0) return {};
  if ((p.GetAttributes() & ATTR_DIRECTORY) != 0) return UiText("Cannot preview directory.");
  if ((p.GetAttributes() & ATTR_ENCRYPTED) != 0) return UiText("Cannot preview encrypted file.");
  // Exactly kMaxPreviewBytes still passes; one byte more is refused.
  if ((valid & FIELD_SIZE) == 0 || p.GetSize() <= kMaxPreviewBytes) return {};
  return UiText("The file is too big to preview. (Max size: 80M)");
}

bool CanPreview(QWidget* parent, CFileNode* node) {
  // A null node, or a node without properties, gets the generic refusal.
  IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  const QString refusal = p != nullptr ? PreviewRefusal(*p) : UiText("Cannot preview this file.");
  if (refusal.isEmpty()) return true;
  // The refusal is shown here, so callers only need to stop on false.
  ShowInformation(parent, ProductTitle(), refusal);
  return false;
}

// --- texts ---

QString HexCharacters(std::span<const uint8_t> bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (uint8_t b : bytes) {
    // Starts from the Windows-1252 character; the control range and the three special bytes then
    // get their replacements.
    char16_t c = Cp1252(b);
    if (b < 0x1E)
      c = u'.';
    else if (b == 0x1E)
      c = u'\u25B2';  // ▲
    else if (b == 0x1F)
      c = u'\u25BC';  // ▼
    else if (b == 0x7F)
      c = u'\u2302';  // ⌂
    out.append(QChar(c));
  }
  return out;
}

QString AnsiText(std::span<const uint8_t> bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  // Tabs are kept; every other byte below 0x20 becomes a space, CR included, so a CRLF line ends
  // in a space.
  for (uint8_t b : bytes) out.append(QChar(b < 0x20 && b != '\t' ? u' ' : Cp1252(b)));
  return out;
}

// --- DRTextViewer ---

DRTextViewer::DRTextViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  setFont(font);
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  // One step per line: the bar's value is a line index, which FirstVisibleLine reads back.
  verticalScrollBar()->setSingleStep(1);
}

std::vector<uint32_t> DRTextViewer::FindLineStarts(std::span<const uint8_t> bytes) {
  // Offsets are 32-bit: the largest buffer read into memory is far below 4 GiB.
  const size_t n = std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max());
  std::vector<uint32_t> starts{0};
  const uint8_t* data = bytes.data();
  size_t pos = 0;
  while (pos < n) {
    // memchr finds each line feed without a byte-by-byte loop; the search resumes just past it.
    const void* hit = std::memchr(data + pos, 0x0A, n - pos);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    // Example: in "a\nb" the feed at 1 follows 0x61, so a line starts at 2. A feed after a byte of
    // 0x80 or more adds no start. A feed as the last byte adds an empty final line that starts at
    // the size.
    if (at == 0 || data[at - 1] < 0x80) starts.push_back(static_cast<uint32_t>(at + 1));
    pos = at + 1;
  }
  return starts;
}

void DRTextViewer::SetBytes(std::span<const uint8_t> bytes) {
  bytes_ = bytes;
  starts_ = FindLineStarts(bytes);
  // How wide the widest line can draw, from the line starts alone (once:
  // resizing must not walk millions of lines).
  longest_ = 0;
  // The loop stops once a line reaches the cap, since no later line can widen it.
  for (size_t i = 0; i < starts_.size() && longest_ < kMaxLineBytes; ++i) {
    // This length includes the line feed, so it can be one more than LineBytes returns.
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    longest_ = std::min(kMaxLineBytes, std::max(longest_, end - starts_[i]));
  }
  // Both bars return to the top left before the ranges are worked out for the new bytes.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

std::span<const uint8_t> DRTextViewer::LineBytes(size_t line) const {
  if (line >= starts_.size()) return {};
  const size_t start = starts_[line];
  size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : bytes_.size();  // without its line feed
  end = std::min(end, start + kMaxLineBytes);
  return bytes_.subspan(start, end - start);
}

size_t DRTextViewer::FirstVisibleLine() const { return static_cast<size_t>(verticalScrollBar()->value()); }

// At least 1, so the page step stays positive in a viewport shorter than one line.
int DRTextViewer::VisibleLines() const { return std::max(1, viewport()->height() / kLineHeight); }

void DRTextViewer::UpdateScrollBars() {
  const int visible = VisibleLines();
  const size_t lines = std::min<size_t>(starts_.size(), std::numeric_limits<int>::max());
  // The maximum is the first line that still fills the window; e.g. 100 lines with 30 visible
  // allow values 0..70.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(lines) - visible));
  verticalScrollBar()->setPageStep(visible);
  const int charWidth = fontMetrics().averageCharWidth();
  // An estimate from the average character width plus the 4-pixel margin of paintEvent on both
  // sides; e.g. a longest line of 100 bytes at 7 pixels gives 708.
  const int width = static_cast<int>(longest_) * charWidth + 8;
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(charWidth * 4);
}

void DRTextViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void DRTextViewer::keyPressEvent(QKeyEvent* event) {
  if (!ScrollByKey(this, event)) QAbstractScrollArea::keyPressEvent(event);
}

void DRTextViewer::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  p.setPen(Qt::black);
  p.setFont(font());
  const int ascent = fontMetrics().ascent();
  // Centres the font's height in each 18-pixel line; the baseline is this offset plus the ascent.
  const int top = (kLineHeight - fontMetrics().height()) / 2;
  const int x = 4 - horizontalScrollBar()->value();
  const size_t first = FirstVisibleLine();
  // One more line than fits, so a partly shown last line is still drawn.
  const size_t count = static_cast<size_t>(viewport()->height() / kLineHeight + 1);
  size_t painted = 0;
  for (size_t line = first; line < starts_.size() && painted < count; ++line, ++painted)
    p.drawText(x, static_cast<int>(painted) * kLineHeight + top + ascent, AnsiText(LineBytes(line)));
  // Counts only this pass, bounded by the viewport height and by the lines left after the first.
  linesPainted_ = painted;
}

// --- DRHexViewer ---

DRHexViewer::DRHexViewer(QWidget* parent) : QAbstractScrollArea(parent), font_(CourierFont(13)) {
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  // One step per row, so the bar's value is the first data row shown.
  verticalScrollBar()->setSingleStep(1);
}

void DRHexViewer::SetBytes(std::span<const uint8_t> bytes) {
  bytes_ = bytes;
  verticalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

// Rounds up: 17 bytes make two rows, and an empty buffer makes none.
size_t DRHexViewer::RowCount() const { return (bytes_.size() + kBytesPerRow - 1) / kBytesPerRow; }

QString DRHexViewer::HeadingOffset() { return QStringLiteral("  OFFSET"); }
QString DRHexViewer::HeadingBytes() { return QStringLiteral(" 0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F"); }

DRHexViewer::Row DRHexViewer::RowText(size_t row) const {
  Row out;
  if (row >= RowCount()) return out;
  const size_t start = row * kBytesPerRow;
  // The last row can be short; e.g. with 17 bytes, row 1 holds a single byte.
  const auto bytes = bytes_.subspan(start, std::min<size_t>(kBytesPerRow, bytes_.size() - start));
  // Eight uppercase hex digits with leading zeros; e.g. offset 16 gives 00000010.
  out.offset = QStringLiteral("%1").arg(static_cast<qulonglong>(start), 8, 16, QChar('0')).toUpper();
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.hex += QStringLiteral("%1 ").arg(static_cast<uint>(bytes[i]), 2, 16, QChar('0')).toUpper();
    // The extra space after the eighth byte lines up with the wider gap in HeadingBytes.
    if (i == 7) out.hex += QChar(' ');
  }
  out.characters = HexCharacters(bytes);
  return out;
}

int DRHexViewer::RowHeight() const { return QFontMetrics(font_).height() + 2; }

// The heading takes the first row of the window.
int DRHexViewer::VisibleRows() const { return std::max(1, viewport()->height() / RowHeight() - 1); }

void DRHexViewer::UpdateScrollBars() {
  const int visible = VisibleRows();
  const size_t rows = std::min<size_t>(RowCount(), std::numeric_limits<int>::max());
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rows) - visible));
  verticalScrollBar()->setPageStep(visible);
  const int charWidth = QFontMetrics(font_).horizontalAdvance(QLatin1Char('0'));
  // Column widths in digits: 10 for the offset, 50 for the hex bytes (three per byte, the middle
  // gap and one spare), one per character and one more. paintEvent places its columns by the same
  // counts.
  const int width = (10 + 50 + kBytesPerRow + 1) * charWidth;
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(charWidth * 4);
}

void DRHexViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// A page of the tab widget is laid out while hidden; the scroll bars a
// narrow first layout needed are settled again once it shows.
void DRHexViewer::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  UpdateScrollBars();
  setViewportMargins(0, 0, 0, 0);
}

void DRHexViewer::keyPressEvent(QKeyEvent* event) {
  if (!ScrollByKey(this, event)) QAbstractScrollArea::keyPressEvent(event);
}

void DRHexViewer::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  p.setFont(font_);
  const QFontMetrics metrics(font_);
  const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  const int rowHeight = RowHeight();
  const int x0 = 4 - horizontalScrollBar()->value();
  const int xBytes = x0 + 10 * charWidth;
  const int xChars = xBytes + 50 * charWidth;
  // The heading's baseline; data row i is drawn i + 1 row heights lower.
  const int baseline = 1 + metrics.ascent();

  // The heading is drawn at the top outside the scrolled rows, so it stays in place while
  // scrolling.
  p.fillRect(QRect(0, 0, viewport()->width(), rowHeight), QColor(0xEE, 0xEE, 0xEE));
  p.setPen(Qt::black);
  p.drawText(x0, baseline, HeadingOffset());
  p.drawText(xBytes, baseline, HeadingBytes());

  const size_t first = static_cast<size_t>(verticalScrollBar()->value());
  const size_t rows = RowCount();
  // One more row than fits, so a partly shown bottom row is painted.
  const size_t count = static_cast<size_t>(viewport()->height() / rowHeight + 1);
  for (size_t i = 0; i < count && first + i < rows; ++i) {
    const Row row = RowText(first + i);
    const int y = static_cast<int>(i + 1) * rowHeight + baseline;
    p.setPen(QColor(0x64, 0x64, 0x64));
    p.drawText(x0, y, row.offset);
    p.setPen(QColor(0x32, 0x32, 0x32));
    p.drawText(xBytes, y, row.hex);
    p.drawText(xChars, y, row.characters);
  }
}

// --- CImageWindow ---

CImageWindow::CImageWindow(QWidget* parent) : QWidget(parent) {}

bool CImageWindow::Decode(std::span<const uint8_t> bytes) {
  // Any earlier picture is dropped first, so a failed decode leaves none.
  image_ = QImage();
  if (bytes.empty()) return false;
  // Qt's readers read straight from the buffer; no copy of the bytes.
  QByteArray raw =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&raw);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  // The format comes from the content, since the buffer has no file name to go by.
  reader.setDecideFormatFromContent(true);
  // Applies the orientation stored in the file, such as EXIF rotation.
  reader.setAutoTransform(true);
  // Damaged headers can claim any size: the reader's allocation limit
  // refuses pictures too large to hold.
  try {
    QImage image;
    // The picture is kept only when read succeeds and yields a non-null image; otherwise image_
    // stays empty.
    if (reader.read(&image) && !image.isNull()) image_ = std::move(image);
  } catch (const std::bad_alloc&) {
    image_ = QImage();
  }
  // Repaints with either the picture or the fallback line.
  update();
  return HasImage();
}

QRect CImageWindow::ImageRect(const QSize& size) const {
  if (image_.isNull()) return {};
  QSize drawn = image_.size();
  // Only pictures larger than the window are scaled, and smaller ones keep their size. Example:
  // 200x100 in a 100x100 window is drawn as 100x50 at (0,25).
  if (drawn.width() > size.width() || drawn.height() > size.height()) drawn.scale(size, Qt::KeepAspectRatio);
  return QRect(QPoint((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn);
}

void CImageWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!image_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(ImageRect(size()), image_);
    return;
  }
  p.setFont(CourierFont(14));
  p.setPen(Qt::black);
  p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
             UiText("This file cannot be displayed as a picture."));
}

// --- DRFilePreviewDlg ---

DRFilePreviewDlg::DRFilePreviewDlg(std::vector<uint8_t> bytes, const QString& fileName, QWidget* parent)
    : QDialog(parent), bytes_(std::move(bytes)) {
  setWindowTitle(UiFormat("File Preview - %s", {fileName}));
  setSizeGripEnabled(true);
  resize(820, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  tabs_ = new QTabWidget(this);
  text_ = new DRTextViewer(tabs_);
  hex_ = new DRHexViewer(tabs_);
  picture_ = new CImageWindow(tabs_);
  tabs_->addTab(text_, QStringLiteral(" %1 ").arg(UiText("Text")));
  tabs_->addTab(hex_, QStringLiteral(" %1 ").arg(UiText("Hex")));
  tabs_->addTab(picture_, QStringLiteral(" %1 ").arg(UiText("Picture")));
  layout->addWidget(tabs_);
  // The viewers keep spans into bytes_, so bytes_ must not be resized or reassigned while they
  // live.
  const std::span<const uint8_t> view(bytes_);
  text_->SetBytes(view);
  hex_->SetBytes(view);
  // Decode runs before a tab is chosen, and its result picks Picture or Text.
  tabs_->setCurrentIndex(picture_->Decode(view) ? kPictureTab : kTextTab);
}

DRFilePreviewDlg::~DRFilePreviewDlg() = default;

std::unique_ptr<DRFilePreviewDlg> DRFilePreviewDlg::FromBytes(const QByteArray& bytes, const QString& fileName,
                                                              QWidget* parent) {
  // The copy gives the dialog bytes of its own, apart from the QByteArray's lifetime.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  return std::make_unique<DRFilePreviewDlg>(std::move(copy), fileName, parent);
}

// --- OpenPreview ---

void SetPreviewRunner(PreviewRunner runner) { Runner() = std::move(runner); }

namespace {

// Reads the file into `out` on the core's worker behind a small progress
// dialog (shown only when the read takes a while) whose Cancel stops it.
// The dialog is gone when this returns.
bool ReadForPreview(QWidget* page, IStorageDev* device, CFileNode* node, const QString& name, std::vector<uint8_t>* out,
                    bool* cancelled) {
  // At least 1, so the thousandths below never divide by zero for an empty file.
  const uint64_t total = std::max<uint64_t>(node->GetProperties()->GetSize(), 1);
  ReadProgress progress;
  QWidget* owner = page != nullptr ? page->window() : nullptr;
  // The page is disabled while the file is read, not its window: Qt would
  // disable the progress dialog with it.
  QProgressDialog dialog(owner != page ? owner : nullptr);
  dialog.setWindowTitle(ProductTitle());
  dialog.setLabelText(UiFormat("Reading \"%s\" ...", {name}));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  // The dialog appears only if the read is still running after 300 ms.
  dialog.setMinimumDuration(300);
  // Progress is counted in thousandths of the file size.
  dialog.setRange(0, 1000);
  dialog.setMinimumWidth(380);
  // Captures progress by reference; both live until this function returns, which is after the read
  // has ended.
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress] { progress.Cancel(); });
  const MessagePump pump = [&] {
    // Capped at 999 so the bar does not reach its maximum before the read returns; e.g. 40 of 80
    // bytes gives 500.
    dialog.setValue(static_cast<int>(std::min<uint64_t>(progress.Bytes() * 1000 / total, 999)));
    // Keeps the window and the Cancel button responsive while the worker reads.
    QCoreApplication::processEvents();
  };
  // The page is disabled for the read and enabled again after it, whatever the result.
  if (page != nullptr) page->setEnabled(false);
  const bool read = RunWithMessagePump(
      [&]() -> bool {
        SaveContext context;
        context.callback = &progress;
        context.device = device;
        return ReadFileToMemory(&context, node, out);
      },
      pump, false, kSavePumpInterval);
  if (page != nullptr) page->setEnabled(true);
  *cancelled = progress.Cancelled();
  // A cancelled read counts as a failure even when the worker finished it.
  return read && !*cancelled;
}

}  // namespace

void OpenPreview(QWidget* page, IStorageDev* device, CFileNode* node) {
  if (!CanPreview(page, node)) return;
  // Checked after CanPreview, so a refusal's text is shown rather than this one.
  if (device == nullptr) {
    ShowInformation(page, ProductTitle(), UiText("The volume these files were found on is not open any more."));
    return;
  }
  const QString name = QString::fromStdU16String(std::u16string(NameOf(*node->GetProperties())));
  std::vector<uint8_t> bytes;
  bool cancelled = false;
  if (!ReadForPreview(page, device, node, name, &bytes, &cancelled)) {
    // Nothing is shown after a Cancel.
    if (!cancelled) ShowInformation(page, ProductTitle(), UiFormat("Cannot read \"%s\" from the disk.", {name}));
    return;
  }
  // The bytes move into the dialog, which owns them while it lives; it is parented to the page's
  // window.
  DRFilePreviewDlg preview(std::move(bytes), name, page != nullptr ? page->window() : nullptr);
  if (Runner()) {
    // A set runner takes the place of exec(); either way the dialog is destroyed when OpenPreview
    // returns.
    Runner()(preview);
  } else {
    preview.exec();
  }
}

}  // namespace ui
