// The file preview: a found file's bytes read back from the scanned device
// into memory, shown as text, as hex rows and as a picture.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class CFileNode;
class IFileProperties;
class IStorageDev;

namespace ui {

// Files above 80 MiB are not previewed: the whole file is held in memory.
inline constexpr uint64_t kMaxPreviewBytes = 0x5000000;

// Why a file cannot be previewed, or an empty text when it can. Checked in
// this order: a size of 0; records that do not know their attributes pass;
// a folder; an encrypted file; records that do not know their size pass; a
// size above kMaxPreviewBytes.
QString PreviewRefusal(const IFileProperties& p);

// PreviewRefusal with its text in an information box; true when the file
// can be previewed.
bool CanPreview(QWidget* parent, CFileNode* node);

// Bytes 0x00..0x1D are "."; the rest are taken from the Windows-1252 code
// page, 0x1E, 0x1F and 0x7F as the glyphs DOS drew for them.
QString HexCharacters(std::span<const uint8_t> bytes);
// Windows-1252 text for the text view; control bytes other than a tab show
// as spaces.
QString AnsiText(std::span<const uint8_t> bytes);

// The text view: the bytes as lines, only the visible ones painted, each cut
// at kMaxLineBytes. The bytes are not owned.
class DRTextViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kLineHeight = 18;
  static constexpr size_t kMaxLineBytes = 1024;

  explicit DRTextViewer(QWidget* parent = nullptr);
  void SetBytes(std::span<const uint8_t> bytes);

  // A new line starts after every line feed whose preceding byte is below
  // 0x80 (after a lead byte it is the second half of a double-byte
  // character). The first line starts at 0.
  static std::vector<uint32_t> FindLineStarts(std::span<const uint8_t> bytes);

  size_t LineCount() const { return starts_.size(); }
  // A line's bytes without its line feed (a CR before it stays), cut at
  // kMaxLineBytes; what is painted.
  std::span<const uint8_t> LineBytes(size_t line) const;
  // The first line on screen.
  size_t FirstVisibleLine() const;
  // Lines painted by the last paint event (tests and the bench look).
  size_t LinesPainted() const { return linesPainted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateScrollBars();
  int VisibleLines() const;

  std::span<const uint8_t> bytes_;
  std::vector<uint32_t> starts_;
  size_t longest_ = 0;  // bytes of the longest line, at most kMaxLineBytes
  size_t linesPainted_ = 0;
};

// The hex view: a heading row, then rows of 16 bytes (offset, bytes, the
// characters), only the visible rows painted. The bytes are not owned.
class DRHexViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerRow = 16;

  // The texts of one data row.
  struct Row {
    QString offset;      // "%08X"
    QString hex;         // "%02X " per byte, an extra space after the eighth
    QString characters;  // HexCharacters of the row's bytes
  };

  explicit DRHexViewer(QWidget* parent = nullptr);
  void SetBytes(std::span<const uint8_t> bytes);

  size_t RowCount() const;
  // Data row `row` (0 for the first, shown under the heading).
  Row RowText(size_t row) const;
  static QString HeadingOffset();
  static QString HeadingBytes();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateScrollBars();
  int RowHeight() const;
  int VisibleRows() const;

  std::span<const uint8_t> bytes_;
  QFont font_;
};

// The picture view: the decoded picture centred, scaled down to fit when it
// is larger than the window; without one, a line saying so.
class CImageWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CImageWindow(QWidget* parent = nullptr);
  // Decodes the bytes with Qt's image readers (whatever format their
  // content says). False, with no picture, when none can decode them.
  bool Decode(std::span<const uint8_t> bytes);
  bool HasImage() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }
  // Where the picture is drawn in a window of `size`.
  QRect ImageRect(const QSize& size) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// "File Preview - name": the Text, Hex and Picture tabs over the bytes,
// opening on Picture when the bytes decode as a picture, else on Text.
class DRFilePreviewDlg : public QDialog {
  Q_OBJECT

 public:
  enum Tab { kTextTab = 0, kHexTab = 1, kPictureTab = 2 };

  DRFilePreviewDlg(std::vector<uint8_t> bytes, const QString& fileName, QWidget* parent = nullptr);
  // The same over a copy of `bytes` (tests, screenshots).
  static std::unique_ptr<DRFilePreviewDlg> FromBytes(const QByteArray& bytes, const QString& fileName,
                                                     QWidget* parent = nullptr);
  ~DRFilePreviewDlg() override;

  QTabWidget* Tabs() const { return tabs_; }
  DRTextViewer* TextView() const { return text_; }
  DRHexViewer* HexView() const { return hex_; }
  CImageWindow* Picture() const { return picture_; }
  std::span<const uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  QTabWidget* tabs_ = nullptr;
  DRTextViewer* text_ = nullptr;
  DRHexViewer* hex_ = nullptr;
  CImageWindow* picture_ = nullptr;
};

// What OpenPreview does with the dialog once it is made: exec() unless
// replaced (tests look at it and return).
using PreviewRunner = std::function<void(DRFilePreviewDlg&)>;
void SetPreviewRunner(PreviewRunner runner);

// CanPreview; then the file is read into memory from `device` (the device
// the node's volume was scanned on) behind a small progress dialog whose
// Cancel stops the read; then the preview dialog is shown modally. A read
// that fails says so in a box; a cancelled one shows nothing. `page`, when
// given, is disabled while the file is read.
void OpenPreview(QWidget* page, IStorageDev* device, CFileNode* node);

}  // namespace ui
