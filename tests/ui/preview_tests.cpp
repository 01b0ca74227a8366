// The file preview: which files it refuses, the text, hex and picture views
// over small byte buffers, damaged pictures, and a double click on a deleted
// picture of the demo disk.
#include <QAbstractItemView>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <vector>

#include "core/file_systems.h"
#include "damaged_pictures.h"
#include "demo_disk.h"
#include "recovery/recovery_test_util.h"
#include "storage/memory_dev.h"
#include "ui/file_browser_page.h"
#include "ui/file_list_model.h"
#include "ui/home_page.h"
#include "ui/list_model.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/preview_dialog.h"
#include "ui/ui_text.h"

namespace {

QByteArray Bytes(std::span<const uint8_t> span) {
  return QByteArray(reinterpret_cast<const char*>(span.data()), static_cast<qsizetype>(span.size()));
}

CMyFileProperties* Record(uint64_t size, uint16_t attributes, uint32_t valid) {
  auto* p = new CMyFileProperties;
  p->SetName(u"file.bin");
  p->SetSize(size);
  p->SetAttributes(attributes);
  p->SetValidFields(valid);
  return p;
}

}  // namespace

class PreviewTests : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
  }
  void cleanup() { ui::SetPreviewRunner({}); }

  // Each refusal has its own message, checked in order; records that do not
  // know their attributes or their size are let through.
  void Refusals_data() {
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<uint>("valid");
    QTest::addColumn<QString>("message");  // empty: previewed
    const uint all = FIELDS_FILE_SYSTEM;
    const uint noAttributes = all & ~FIELD_ATTRIBUTES;
    const uint noSize = all & ~FIELD_SIZE;
    const qulonglong max = 83886080;
    QTest::newRow("empty file") << 0ull << int(ATTR_ARCHIVE) << all << "Cannot preview this file.";
    QTest::newRow("empty folder") << 0ull << int(ATTR_DIRECTORY) << all << "Cannot preview this file.";
    QTest::newRow("folder") << 4096ull << int(ATTR_DIRECTORY) << all << "Cannot preview directory.";
    QTest::newRow("encrypted") << 100ull << int(ATTR_ENCRYPTED) << all << "Cannot preview encrypted file.";
    QTest::newRow("80 MiB + 1") << max + 1 << int(ATTR_ARCHIVE) << all
                                << "The file is too big to preview. (Max size: 80M)";
    QTest::newRow("exactly 80 MiB") << max << int(ATTR_ARCHIVE) << all << "";
    QTest::newRow("one byte") << 1ull << 0 << all << "";
    QTest::newRow("compressed") << 100ull << int(ATTR_COMPRESSED) << all << "";
    QTest::newRow("attributes unknown") << max + 1 << int(ATTR_DIRECTORY | ATTR_ENCRYPTED) << noAttributes << "";
    QTest::newRow("size unknown") << max * 2 << int(ATTR_ARCHIVE) << noSize << "";
    QTest::newRow("size unknown, folder") << max * 2 << int(ATTR_DIRECTORY) << noSize << "Cannot preview directory.";
  }
  void Refusals() {
    QFETCH(qulonglong, size);
    QFETCH(int, attributes);
    QFETCH(uint, valid);
    QFETCH(QString, message);
    const std::unique_ptr<CMyFileProperties> record(Record(size, static_cast<uint16_t>(attributes), valid));
    CFileNode node(record.get());
    QCOMPARE(ui::PreviewRefusal(*node.GetProperties()), message);
    QCOMPARE(ui::CanPreview(nullptr, &node), message.isEmpty());
    if (!message.isEmpty()) QCOMPARE(ui::LastSkippedMessage(), message);
  }

  // The whole way from a found file to the dialog, at the limit: exactly
  // 80 MiB is read and shown, one byte more is refused before any read.
  void OpensUpToEightyMiB() {
    constexpr uint64_t kMax = ui::kMaxPreviewBytes;
    constexpr int kSpc = 8;
    const uint64_t clusters = kMax / (kSpc * 512) + 1;
    CMemoryDev device(clusters * kSpc);
    std::memcpy(device.Data().data(), "hello\r\n", 7);
    rectest::Tree tree(0, kSpc);
    tree.root()->SetFileSystemType(FS_FAT32);  // every byte counts as written
    const std::vector<DataRun> runs{{0, clusters}};
    for (const uint64_t size : {kMax, kMax + 1}) {
      CFileNode* file = tree.File(nullptr, u"big.txt", size, runs);
      size_t shown = 0;
      int tab = -1;
      ui::SetPreviewRunner([&](ui::DRFilePreviewDlg& dlg) {
        shown = dlg.Bytes().size();
        tab = dlg.Tabs()->currentIndex();
        QCOMPARE(dlg.windowTitle(), QString("File Preview - big.txt"));
        QCOMPARE(dlg.TextView()->LineBytes(0).size(), size_t{6});
      });
      ui::OpenPreview(nullptr, &device, file);
      if (size == kMax) {
        QCOMPARE(shown, size_t{kMax});
        QCOMPARE(tab, int(ui::DRFilePreviewDlg::kTextTab));
      } else {
        QCOMPARE(shown, size_t{0});
        QCOMPARE(ui::LastSkippedMessage(), QString("The file is too big to preview. (Max size: 80M)"));
      }
    }
    // A file that cannot be read says so and shows nothing.
    CFileNode* noRuns = tree.File(nullptr, u"gone.txt", 100, {}, ATTR_ARCHIVE, false);
    bool shown = false;
    ui::SetPreviewRunner([&](ui::DRFilePreviewDlg&) { shown = true; });
    ui::OpenPreview(nullptr, &device, noRuns);
    QVERIFY(!shown);
    QCOMPARE(ui::LastSkippedMessage(), QString("Cannot read \"gone.txt\" from the disk."));
  }

  // 20 bytes: two rows, the second with 4 bytes; the extra space after the
  // eighth byte; the heading over the columns.
  void HexRows() {
    QByteArray bytes;
    for (int i = 0; i < 20; ++i) bytes.append(char(0x41 + i));
    auto dlg = ui::DRFilePreviewDlg::FromBytes(bytes, "x");
    ui::DRHexViewer* hex = dlg->HexView();
    QCOMPARE(hex->RowCount(), size_t{2});
    const auto first = hex->RowText(0);
    QCOMPARE(first.offset, QString("00000000"));
    QCOMPARE(first.hex, QString("41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50 "));
    QCOMPARE(first.characters, QString("ABCDEFGHIJKLMNOP"));
    const auto second = hex->RowText(1);
    QCOMPARE(second.offset, QString("00000010"));
    QCOMPARE(second.hex, QString("51 52 53 54 "));
    QCOMPARE(second.characters, QString("QRST"));
    QCOMPARE(hex->RowText(2).offset, QString());
    // Each heading digit sits over the second digit of its column's bytes.
    const QString heading = ui::DRHexViewer::HeadingBytes();
    for (int column = 0; column < 16; ++column) {
      const int at = 1 + column * 3 + (column >= 8 ? 1 : 0);
      QCOMPARE(heading[at], QString::number(column, 16).toUpper()[0]);
      QCOMPARE(first.hex[at], QString::number(0x41 + column, 16).toUpper()[1]);
    }
    QCOMPARE(ui::DRHexViewer::HeadingOffset(), QString("  OFFSET"));
  }

  // The character column: bytes below 0x1E are dots, 0x1E and 0x1F are not.
  void HexCharacters_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("shown");
    QTest::newRow("00") << 0x00 << ".";
    QTest::newRow("0A line feed") << 0x0A << ".";
    QTest::newRow("1D") << 0x1D << ".";
    QTest::newRow("1E") << 0x1E << QString(QChar(0x25B2));
    QTest::newRow("1F") << 0x1F << QString(QChar(0x25BC));
    QTest::newRow("20 space") << 0x20 << " ";
    QTest::newRow("7E") << 0x7E << "~";
    QTest::newRow("7F") << 0x7F << QString(QChar(0x2302));
    QTest::newRow("80 euro") << 0x80 << QString(QChar(0x20AC));
    QTest::newRow("9F") << 0x9F << QString(QChar(0x0178));
    QTest::newRow("E9") << 0xE9 << QString(QChar(0x00E9));
    QTest::newRow("FF") << 0xFF << QString(QChar(0x00FF));
  }
  void HexCharacters() {
    QFETCH(int, byte);
    QFETCH(QString, shown);
    const uint8_t b = static_cast<uint8_t>(byte);
    QCOMPARE(ui::HexCharacters(std::span<const uint8_t>(&b, 1)), shown);
  }

  // Lines split after each line feed (the CR of CR LF stays with its line),
  // except a line feed after a byte of 0x80 or more; each line is cut at
  // 1024 bytes.
  void Lines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\nthree") << QList<QByteArray>{"one\r", "two\r", "three"};
    QTest::newRow("LF") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
    QTest::newRow("last line ends") << QByteArray("a\n") << QList<QByteArray>{"a", ""};
    QTest::newRow("starts with LF") << QByteArray("\nx") << QList<QByteArray>{"", "x"};
    QTest::newRow("LF after lead byte") << QByteArray("\x82\nx\n") << QList<QByteArray>{"\x82\nx", ""};
    QTest::newRow("LF after 7F") << QByteArray("\x7F\nx") << QList<QByteArray>{"\x7F", "x"};
    QTest::newRow("no LF") << QByteArray("plain") << QList<QByteArray>{"plain"};
    QTest::newRow("long line") << QByteArray(3000, 'w') + "\nz" << QList<QByteArray>{QByteArray(1024, 'w'), "z"};
  }
  void Lines() {
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    auto dlg = ui::DRFilePreviewDlg::FromBytes(text, "t.txt");
    ui::DRTextViewer* view = dlg->TextView();
    QCOMPARE(dlg->Tabs()->currentIndex(), int(ui::DRFilePreviewDlg::kTextTab));
    QList<QByteArray> got;
    for (size_t i = 0; i < view->LineCount(); ++i) got << Bytes(view->LineBytes(i));
    QCOMPARE(got, lines);
  }

  // A long text paints only the lines in the window, and the keys scroll it.
  void PaintsVisibleLinesAndScrolls() {
    QByteArray text;
    for (int i = 0; i < 100000; ++i) text += "line " + QByteArray::number(i) + "\r\n";
    auto dlg = ui::DRFilePreviewDlg::FromBytes(text, "long.txt");
    dlg->resize(600, 400);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    ui::DRTextViewer* view = dlg->TextView();
    QCOMPARE(view->LineCount(), size_t{100001});
    view->grab();
    const size_t perPage = static_cast<size_t>(view->viewport()->height() / ui::DRTextViewer::kLineHeight + 1);
    QVERIFY(view->LinesPainted() > 0);
    QVERIFY(view->LinesPainted() <= perPage);
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->FirstVisibleLine() + perPage - 1, view->LineCount());
    view->grab();
    QCOMPARE(Bytes(view->LineBytes(view->LineCount() - 2)), QByteArray("line 99999\r"));
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->FirstVisibleLine(), size_t{0});
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->FirstVisibleLine(), size_t{1});
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(view->FirstVisibleLine(), perPage);
    QTest::keyClick(view, Qt::Key_PageUp);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->FirstVisibleLine(), size_t{0});
  }

  // Every picture format opens on the picture tab; a text opens on the
  // text tab with no picture.
  void Pictures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("picture");
    for (const QByteArray& format : uitest::PictureFormats()) QTest::newRow(format) << uitest::DetailedPicture(format) << true;
    QTest::newRow("text") << QByteArray("Dear bank,\r\nplease find enclosed ...\r\n") << false;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << false;
  }
  void Pictures() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, picture);
    auto dlg = ui::DRFilePreviewDlg::FromBytes(bytes, "p");
    QCOMPARE(dlg->Picture()->HasImage(), picture);
    QCOMPARE(dlg->Tabs()->currentIndex(),
             int(picture ? ui::DRFilePreviewDlg::kPictureTab : ui::DRFilePreviewDlg::kTextTab));
    QCOMPARE(dlg->Tabs()->tabText(2), QString(" Picture "));
    if (picture) QCOMPARE(dlg->Picture()->Image().size(), QSize(48, 32));
  }

  // A picture larger than the window is scaled down with its aspect kept; a
  // smaller one keeps its size; both are centred.
  void PictureRect_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("drawn");
    QTest::newRow("smaller") << QSize(48, 32) << QSize(200, 100) << QRect(76, 34, 48, 32);
    QTest::newRow("wider") << QSize(400, 100) << QSize(200, 200) << QRect(0, 75, 200, 50);
    QTest::newRow("taller") << QSize(100, 400) << QSize(200, 200) << QRect(75, 0, 50, 200);
    QTest::newRow("exact") << QSize(200, 200) << QSize(200, 200) << QRect(0, 0, 200, 200);
  }
  void PictureRect() {
    QFETCH(QSize, image);
    QFETCH(QSize, window);
    QFETCH(QRect, drawn);
    QImage picture(image, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "png"));
    ui::CImageWindow view;
    QVERIFY(view.Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    QCOMPARE(view.ImageRect(window), drawn);
  }

  // Damaged pictures: seeded mutations of real files never crash the
  // dialog; it opens on the picture tab only when something was decoded.
  // A destroyed header always leaves the text tab.
  void DamagedPictures_data() {
    QTest::addColumn<QByteArray>("format");
    for (const QByteArray& format : uitest::PictureFormats()) QTest::newRow(format) << format;
  }
  void DamagedPictures() {
    QFETCH(QByteArray, format);
    const QByteArray good = uitest::DetailedPicture(format);
    for (const QByteArray& bad : uitest::DamagedCopies(good)) {
      auto dlg = ui::DRFilePreviewDlg::FromBytes(bad, "bad");
      const bool decoded = dlg->Picture()->HasImage();
      QCOMPARE(dlg->Tabs()->currentIndex(),
               int(decoded ? ui::DRFilePreviewDlg::kPictureTab : ui::DRFilePreviewDlg::kTextTab));
      dlg->resize(300, 200);
      dlg->Tabs()->setCurrentIndex(ui::DRFilePreviewDlg::kPictureTab);
      dlg->grab();
    }
    QByteArray headless = good;
    headless.replace(0, 4, QByteArray(4, '\0'));
    auto dlg = ui::DRFilePreviewDlg::FromBytes(headless, "bad");
    QVERIFY(!dlg->Picture()->HasImage());
    QCOMPARE(dlg->Tabs()->currentIndex(), int(ui::DRFilePreviewDlg::kTextTab));
  }

  // Like a user: the demo disk's FAT32 volume scanned, its deleted photo
  // double-clicked in the list; the preview opens on the picture tab.
  void DoubleClickOnADeletedPictureOfTheDemoDisk() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(uitest::MakeDemoDisk(work.path()));

    ui::CUndeleteMainFrame frame;
    ui::CUndeleteFileBrowserPage* browser = uitest::ScanDemoVolume(frame, work.path());
    QVERIFY(browser);

    // Down the tree to "Photos 2024".
    CFileNode* photos = nullptr;
    for (CFileNode* vol = browser->Root()->FirstChild(); vol != nullptr && photos == nullptr; vol = vol->NextSibling())
      for (CFileNode* c = vol->FirstChild(); c != nullptr; c = c->NextSibling())
        if (NameOf(*c->GetProperties()) == u"Photos 2024") photos = c;
    QVERIFY(photos);
    QVERIFY(browser->SelectFolder(photos));
    ui::ListModelAdapter* adapter = browser->CurrentAdapter();
    int row = -1;
    for (int r = 0; r < adapter->rowCount(); ++r)
      // FAT keeps a deleted name without its first letter.
      if (adapter->data(adapter->index(r, ui::FileListModel::kColName)).toString().endsWith("oliday at the sea.jpg"))
        row = r;
    QVERIFY(row >= 0);

    QString title;
    int tab = -1;
    QSize size;
    QImage shot;
    ui::SetPreviewRunner([&](ui::DRFilePreviewDlg& dlg) {
      title = dlg.windowTitle();
      tab = dlg.Tabs()->currentIndex();
      size = dlg.Picture()->Image().size();
      dlg.resize(500, 400);
      shot = dlg.grab().toImage();
    });
    QTreeView* list = browser->FileList();
    const QModelIndex index = adapter->index(row, 0);
    const QPoint at = list->visualRect(index).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY2(title.startsWith("File Preview - ") && title.endsWith("oliday at the sea.jpg"), qPrintable(title));
    QCOMPARE(tab, int(ui::DRFilePreviewDlg::kPictureTab));
    QCOMPARE(size, QSize(640, 480));
    QVERIFY(!shot.isNull());
    QVERIFY(browser->isEnabled());
    frame.Controller().GoHome();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QTEST_MAIN(PreviewTests)
#include "preview_tests.moc"
