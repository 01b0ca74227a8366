// Thumbnails: pictures made here, laid on an in-memory volume and read back
// by the loader; damaged pictures; pausing and stopping the loader; what the
// view asks for while it scrolls and when it shows another folder; the items'
// check boxes, marks and captions on the browser page.
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/file_systems.h"
#include "damaged_pictures.h"
#include "core/volumes.h"
#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "storage/memory_dev.h"
#include "ui/file_browser_page.h"
#include "ui/file_list_model.h"
#include "ui/list_model.h"
#include "ui/thumbnail_loader.h"
#include "ui/thumbnail_view.h"

#include "test_tree.h"

namespace {

// Left half `left`, right half `right`: a thumbnail read from the wrong
// place or turned the wrong way shows.
QByteArray Picture(const char* format, QSize size, QColor left = Qt::red, QColor right = Qt::blue) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(right);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width() / 2; ++x) image.setPixel(x, y, left.rgb());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QList<QByteArray> PictureFormats() {
  QList<QByteArray> formats;
  for (const char* f : {"png", "jpg", "gif", "bmp", "tiff"})
    if (QImageWriter::supportedImageFormats().contains(f)) formats << f;
  return formats;
}

bool Near(QRgb a, QColor b, int tolerance = 60) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A FAT32 volume under the made-up root whose files are the given bytes,
// laid one after another in 512-byte clusters of a memory device.
class PictureVolume {
 public:
  PictureVolume() : root_(BuildRootFileNode()) {
    volume_ = testtree::Volume(root_.get(), u"1 FAT32");
    volume_->SetLocation(0, 1);
    volume_->SetFileSystemType(FS_FAT32);  // every byte of a file counts as written
  }

  CFileNode* Volume() const { return volume_; }

  CFileNode* Folder(CFileNode* parent, std::u16string_view name) {
    return testtree::Folder(parent ? parent : volume_, name);
  }

  CFileNode* File(CFileNode* parent, const QString& name, const QByteArray& bytes, uint16_t state = ENTRY_DELETED,
                  uint16_t attributes = 0) {
    const uint64_t first = data_.size() / 512;
    const uint64_t clusters = (static_cast<uint64_t>(bytes.size()) + 511) / 512;
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    data_.resize((first + clusters) * 512, 0);
    return Add(parent, name, static_cast<uint64_t>(bytes.size()), {{static_cast<int64_t>(first), clusters}}, state,
               attributes);
  }

  // A file whose record says what the test wants, its runs anywhere.
  CFileNode* Add(CFileNode* parent, const QString& name, uint64_t size, const std::vector<DataRun>& runs,
                 uint16_t state = ENTRY_DELETED, uint16_t attributes = 0) {
    CFileNode* node = testtree::File(parent ? parent : volume_, name.toStdU16String(), size, attributes);
    CMyFileProperties* p = testtree::Props(node);
    p->SetState(state);
    auto list = std::make_unique<CDataRunList>();
    for (const DataRun& r : runs) list->AddRun(r);
    p->SetDataRunList(std::move(list));
    return node;
  }

  // The device, made once every file is added.
  std::shared_ptr<IStorageDev> Device() {
    if (!device_) device_ = std::make_shared<CMemoryDev>(data_.empty() ? std::vector<uint8_t>(512) : data_);
    return device_;
  }
  FileTreePtr<> TakeTree() {
    root_->RecountStats();
    return std::move(root_);
  }
  CFileSystemNode* Root() const { return root_.get(); }

 private:
  FileTreePtr<> root_;
  CFileSystemNode* volume_ = nullptr;
  std::vector<uint8_t> data_;
  std::shared_ptr<IStorageDev> device_;
};

// A device whose reads wait while the gate is shut: a read is then "in
// flight" for as long as the test wants.
class GateDevice : public IStorageDev {
 public:
  explicit GateDevice(std::shared_ptr<IStorageDev> inner) : inner_(std::move(inner)) {}
  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override {
    std::unique_lock<std::mutex> hold(m_);
    ++waiting_;
    cv_.wait(hold, [this] { return open_; });
    --waiting_;
    hold.unlock();
    return inner_->ReadSectors(buffer, start, count);
  }
  uint64_t GetSectorCount() override { return inner_->GetSectorCount(); }
  int GetDeviceType() override { return inner_->GetDeviceType(); }

  void Open() {
    {
      const std::lock_guard<std::mutex> hold(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  int Waiting() {
    const std::lock_guard<std::mutex> hold(m_);
    return waiting_;
  }

 private:
  std::shared_ptr<IStorageDev> inner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// A view over one folder's list, shown at a window's size.
struct ShownView {
  ui::DRThumbnailCtrl view;
  ui::ListModelAdapter* adapter = nullptr;
  std::shared_ptr<ui::FileTypeCache> types = std::make_shared<ui::FileTypeCache>();

  ShownView(CFileSystemNode* root, CFileNode* folder, std::shared_ptr<IStorageDev> device, QSize size = {640, 440}) {
    view.SetDevice(std::move(device));
    Show(root, folder);
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }
  ~ShownView() { view.setModel(nullptr); }

  void Show(CFileSystemNode* root, CFileNode* folder) {
    auto* next = new ui::ListModelAdapter(std::make_unique<ui::FileListModel>(root, folder, types),
                                          ui::FileListModel::Columns(), &view);
    view.setModel(next);
    delete adapter;
    adapter = next;
  }
  bool WaitUntilDone(int ms = 10000) {
    return QTest::qWaitFor([this] { return view.VisibleThumbnailsDone(); }, ms);
  }
  QImage Thumbnail(int item) const {
    QImage image;
    view.Loader()->Get(item, &image);
    return image;
  }
};

// The page's preview is counted, never shown.
class CountingPage : public ui::CUndeleteFileBrowserPage {
 public:
  using CUndeleteFileBrowserPage::CUndeleteFileBrowserPage;
  int previews = 0;

 protected:
  void PreviewFile(CFileNode*) override { ++previews; }
};

ui::DRThumbnailCtrl* SearchThumbnails(ui::CUndeleteFileBrowserPage& page) {
  auto* stack = qobject_cast<QStackedWidget*>(page.Tabs()->widget(1));
  return stack != nullptr ? qobject_cast<ui::DRThumbnailCtrl*>(stack->widget(1)) : nullptr;
}

}  // namespace

class ThumbnailTests : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
  }

  // Every format is read off the volume and decoded no larger than the
  // thumbnail, its aspect kept, its halves where they belong; a small
  // picture keeps its size, a large photo is decoded small.
  void LoadsPictures_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    for (const QByteArray& f : PictureFormats()) {
      QTest::newRow(f + " 300x200") << f << QSize(300, 200) << QSize(96, 64);
      QTest::newRow(f + " 40x60") << f << QSize(40, 60) << QSize(40, 60);
    }
    QTest::newRow("jpg 4000x3000") << QByteArray("jpg") << QSize(4000, 3000) << QSize(96, 72);
  }
  void LoadsPictures() {
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    PictureVolume volume;
    volume.File(nullptr, "padding.bin", QByteArray(1500, 'x'));  // the picture does not start at sector 0
    CFileNode* file = volume.File(nullptr, "picture." + format, Picture(format.constData(), size));
    ui::ThumbThreadCache loader(volume.Device());
    QSignalSpy ready(&loader, &ui::ThumbThreadCache::thumbnailReady);
    loader.Request(7, file);
    // The loader's thread may signal before the test would start a
    // QSignalSpy::wait(), which sees only a signal that comes later: wait
    // for the count instead.
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(ready.first().at(0).toInt(), 7);
    QCOMPARE(ready.first().at(1).toULongLong(), loader.Generation());
    QImage image;
    QVERIFY(loader.Get(7, &image));
    QCOMPARE(image.size(), expected);
    QVERIFY(Near(image.pixel(image.width() / 5, image.height() / 2), Qt::red));
    QVERIFY(Near(image.pixel(image.width() * 4 / 5, image.height() / 2), Qt::blue));
    QCOMPARE(loader.StateOf(7), ui::ThumbThreadCache::State::kReady);
  }

  // What cannot be made a thumbnail gets an empty entry, and the loader
  // goes on with the next request.
  void EmptyEntries_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("text named .png") << 0;
    QTest::newRow("runs beyond the device") << 1;
    QTest::newRow("no run list") << 2;
    QTest::newRow("above the size limit") << 3;
    QTest::newRow("no node") << 4;
  }
  void EmptyEntries() {
    QFETCH(int, kind);
    PictureVolume volume;
    CFileNode* good = volume.File(nullptr, "good.png", Picture("png", {20, 20}));
    CFileNode* bad = nullptr;
    switch (kind) {
      case 0:
        bad = volume.File(nullptr, "text.png", "Dear bank,\r\nplease find enclosed ...\r\n");
        break;
      case 1:
        bad = volume.Add(nullptr, "far.png", 2048, {{1u << 20, 4}});
        break;
      case 2: {
        bad = volume.Add(nullptr, "none.png", 100, {});
        static_cast<CMyFileProperties*>(bad->GetProperties())->SetDataRunList(nullptr);
        break;
      }
      case 3:
        bad = volume.Add(nullptr, "huge.png", ui::kMaxThumbnailFileBytes + 1, {{0, 1}});
        break;
      default:
        break;
    }
    ui::ThumbThreadCache loader(volume.Device());
    loader.Request(1, bad);
    loader.Request(2, good);
    QVERIFY(QTest::qWaitFor([&] { return loader.Get(1, nullptr) && loader.Get(2, nullptr); }, 10000));
    QCOMPARE(loader.StateOf(1), ui::ThumbThreadCache::State::kFailed);
    QCOMPARE(loader.StateOf(2), ui::ThumbThreadCache::State::kReady);
  }

  // Seeded mutations of real pictures through the loader: never a crash,
  // every one ends with an entry, and a destroyed header with an empty one.
  void DamagedPictures_data() {
    QTest::addColumn<QByteArray>("format");
    for (const QByteArray& format : PictureFormats()) QTest::newRow(format) << format;
  }
  void DamagedPictures() {
    QFETCH(QByteArray, format);
    const QByteArray good = uitest::DetailedPicture(format);
    PictureVolume volume;
    std::vector<CFileNode*> files;
    for (const QByteArray& bad : uitest::DamagedCopies(good))
      files.push_back(volume.File(nullptr, QString("bad%1.%2").arg(files.size()).arg(format), bad));
    QByteArray headless = good;
    headless.replace(0, 4, QByteArray(4, '\0'));
    files.push_back(volume.File(nullptr, "headless." + format, headless));
    ui::ThumbThreadCache loader(volume.Device());
    for (size_t i = 0; i < files.size(); ++i) loader.Request(static_cast<int>(i), files[i]);
    QVERIFY(QTest::qWaitFor([&] { return loader.CacheSize() == files.size(); }, 30000));
    QCOMPARE(loader.StateOf(static_cast<int>(files.size() - 1)), ui::ThumbThreadCache::State::kFailed);
    for (size_t i = 0; i < files.size(); ++i) {
      QImage image;
      QVERIFY(loader.Get(static_cast<int>(i), &image));
      QVERIFY(image.width() <= ui::kThumbnailSide && image.height() <= ui::kThumbnailSide);
    }
  }

  // Paused, requests wait; resumed, they are read; stopped, the worker ends
  // and takes no more.
  void PauseResumeStop() {
    PictureVolume volume;
    CFileNode* a = volume.File(nullptr, "a.png", Picture("png", {30, 30}));
    CFileNode* b = volume.File(nullptr, "b.png", Picture("png", {30, 30}));
    ui::ThumbThreadCache loader(volume.Device());
    loader.Pause();
    QVERIFY(loader.Paused());
    loader.Request(0, a);
    loader.Request(0, a);  // asked twice, queued once
    QTest::qWait(250);     // more than the worker's 100 ms look at its queue
    QCOMPARE(loader.StateOf(0), ui::ThumbThreadCache::State::kQueued);
    QCOMPARE(loader.QueueLength(), size_t{1});
    QCOMPARE(loader.Loaded(), uint64_t{0});
    loader.Resume();
    QVERIFY(QTest::qWaitFor([&] { return loader.StateOf(0) == ui::ThumbThreadCache::State::kReady; }, 10000));
    loader.Request(0, a);  // cached: not read again
    QCOMPARE(loader.QueueLength(), size_t{0});
    QVERIFY(!loader.Finished());
    loader.Stop();
    QVERIFY(loader.Finished());
    loader.Request(1, b);
    QTest::qWait(150);
    QCOMPARE(loader.StateOf(1), ui::ThumbThreadCache::State::kNone);
    QCOMPARE(loader.Loaded(), uint64_t{1});
  }

  // The view asks for the items on screen only; scrolled to the end, the
  // requests for the top are dropped before they are read, and the top
  // items are never read at all.
  void ScrollingDropsRequests() {
    PictureVolume volume;
    CFileNode* folder = volume.Folder(nullptr, u"Photos");
    for (int i = 0; i < 400; ++i)
      volume.File(folder, QString("p%1.png").arg(i, 3, 10, QChar('0')), Picture("png", {24, 16}));
    volume.File(folder, "notes.txt", "not a picture");
    ShownView shown(volume.Root(), folder, volume.Device());
    ui::ThumbThreadCache* loader = shown.view.Loader();
    // From a clean start with nothing read: what showing asked for is gone.
    loader->Pause();
    loader->Reset();
    const uint64_t loadedBefore = loader->Loaded();
    shown.view.UpdateRequests();
    const std::vector<int> top = shown.view.VisibleRows();
    QVERIFY(top.size() >= 8 && top.size() < 100);
    QCOMPARE(top.front(), 0);
    QCOMPARE(loader->QueueLength(), top.size());
    const uint64_t droppedBefore = loader->Dropped();

    shown.view.scrollToBottom();
    shown.view.UpdateRequests();
    const std::vector<int> bottom = shown.view.VisibleRows();
    QCOMPARE(bottom.back(), shown.adapter->rowCount() - 1);
    QVERIFY(bottom.front() > top.back());
    QCOMPARE(loader->Dropped() - droppedBefore, uint64_t{top.size()});
    // The text file at the end is not asked for.
    QCOMPARE(loader->QueueLength(), bottom.size() - 1);
    for (const int row : top) QCOMPARE(loader->StateOf(shown.view.ItemOf(row)), ui::ThumbThreadCache::State::kNone);

    loader->Resume();
    QVERIFY(shown.WaitUntilDone());
    QCOMPARE(loader->Loaded() - loadedBefore, uint64_t{bottom.size() - 1});
    for (const int row : top) QVERIFY(!loader->Get(shown.view.ItemOf(row), nullptr));
  }

  // A read still in flight for the old folder when another is shown lands
  // nowhere: the new folder's items get their own pictures.
  void StaleResultsAfterAFolderChange() {
    PictureVolume volume;
    CFileNode* red = volume.Folder(nullptr, u"Red");
    CFileNode* blue = volume.Folder(nullptr, u"Blue");
    for (int i = 0; i < 6; ++i) {
      volume.File(red, QString("r%1.png").arg(i), Picture("png", {32, 32}, Qt::red, Qt::red));
      volume.File(blue, QString("b%1.png").arg(i), Picture("png", {32, 32}, Qt::blue, Qt::blue));
    }
    auto gate = std::make_shared<GateDevice>(volume.Device());
    ShownView shown(volume.Root(), red, gate);
    struct OpenAtEnd {
      GateDevice& gate;
      ~OpenAtEnd() { gate.Open(); }  // a failed check must not leave the worker waiting
    } openAtEnd{*gate};
    QVERIFY(QTest::qWaitFor([&] { return gate->Waiting() == 1; }, 5000));  // the first red picture in hand
    const uint64_t before = shown.view.Loader()->Generation();
    shown.Show(volume.Root(), blue);
    QVERIFY(shown.view.Loader()->Generation() > before);
    gate->Open();
    QVERIFY(shown.WaitUntilDone());
    QCoreApplication::processEvents();
    for (int item = 0; item < 6; ++item) {
      const QImage image = shown.Thumbnail(item);
      QVERIFY(!image.isNull());
      QVERIFY2(Near(image.pixel(16, 16), Qt::blue), qPrintable(QString::number(item)));
    }
    QCOMPARE(shown.view.Loader()->Loaded(), uint64_t{6});
  }

  // The state marks and the caption colours of the items.
  void ItemMarksAndColours_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<int>("overlay");
    QTest::addColumn<uint>("colour");
    QTest::newRow("deleted") << int(ENTRY_DELETED) << 0 << 1 << 0x505050u;
    QTest::newRow("made-up folder wins") << int(ENTRY_PLACEHOLDER | ENTRY_DELETED) << 0 << 0 << 0x505050u;
    QTest::newRow("0x2") << 0x2 << 0 << 2 << 0x505050u;
    QTest::newRow("type folder") << int(ENTRY_TYPE_FOLDER) << 0 << 2 << 0x505050u;
    QTest::newRow("live") << 0 << 0 << -1 << 0x505050u;
    QTest::newRow("condition bits only") << int(StateWithCondition(0, FileCondition::kOverwritten)) << 0 << -1
                                         << 0x505050u;
    QTest::newRow("compressed") << int(ENTRY_DELETED) << int(ATTR_COMPRESSED) << 1 << uint(ui::kCompressedTextColor);
    QTest::newRow("encrypted") << int(ENTRY_DELETED) << int(ATTR_ENCRYPTED) << 1 << uint(ui::kEncryptedTextColor);
    QTest::newRow("both") << 0 << int(ATTR_COMPRESSED | ATTR_ENCRYPTED) << -1 << uint(ui::kCompressedTextColor);
  }
  void ItemMarksAndColours() {
    QFETCH(int, state);
    QFETCH(int, attributes);
    QFETCH(int, overlay);
    QFETCH(uint, colour);
    PictureVolume volume;
    volume.File(nullptr, "x.jpg", "x", static_cast<uint16_t>(state), static_cast<uint16_t>(attributes));
    ui::FileListModel list(volume.Root(), volume.Volume(), std::make_shared<ui::FileTypeCache>());
    ui::FileThumbnailModel model(&list);
    QCOMPARE(model.GetRowCount(), 1);
    QCOMPARE(model.GetCaption(0), QString("x.jpg"));
    QCOMPARE(model.GetSize(0), uint64_t{1});
    QCOMPARE(model.GetStateOverlay(0), overlay);
    QCOMPARE(model.GetCaptionColor(0), colour);
    // Encrypted files are not read for a picture, as they are not previewed.
    QCOMPARE(model.WantsThumbnail(0), (attributes & ATTR_ENCRYPTED) == 0);
  }

  // On the page: the thumbnails fill in; a click on an item's check box
  // ticks it as the list does, and the status line follows; a click on the
  // picture does not; a double click on the box is two clicks, a double
  // click on the picture previews. Thumbnail is remembered per tab and the
  // search tab has a thumbnail view of its own.
  void OnThePage() {
    PictureVolume volume;
    CFileNode* folder = volume.Folder(nullptr, u"Photos");
    std::vector<CFileNode*> files;
    for (int i = 0; i < 12; ++i)
      files.push_back(volume.File(folder, QString("holiday %1 at the sea.jpg").arg(i), Picture("jpg", {160, 120})));
    auto chosen = std::make_shared<core::ChosenVolume>();
    chosen->device = volume.Device();
    CountingPage page(volume.TakeTree(), chosen, nullptr);
    page.resize(970, 680);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.SelectFolder(folder));
    page.OnCommand(ui::CUndeleteFileBrowserPage::kCmdThumbnail);
    ui::DRThumbnailCtrl* view = page.ThumbnailView();
    QVERIFY(view->isVisible());
    QVERIFY(QTest::qWaitFor([view] { return view->VisibleThumbnailsDone(); }, 10000));
    QCOMPARE(view->VisibleRows().size(), size_t{12});
    if (!qEnvironmentVariableIsEmpty("BRONTALIX_THUMBNAIL_SHOT"))
      page.grab().save(qEnvironmentVariable("BRONTALIX_THUMBNAIL_SHOT"));

    const QModelIndex third = page.CurrentAdapter()->index(2, 0);
    CFileNode* node = view->ThumbnailModel()->GetNode(view->ItemOf(2));
    const uint8_t before = node->GetProperties()->GetCheckState();
    const QString statusBefore = page.StatusText();
    const QRect cell = view->visualRect(third);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ui::DRThumbnailCtrl::CheckBoxRect(cell).center());
    QVERIFY(node->GetProperties()->GetCheckState() != before);
    QVERIFY(page.StatusText() != statusBefore);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ui::DRThumbnailCtrl::PictureRect(cell).center());
    QVERIFY(node->GetProperties()->GetCheckState() != before);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ui::DRThumbnailCtrl::CheckBoxRect(cell).center());
    QCOMPARE(node->GetProperties()->GetCheckState(), before);
    QCOMPARE(page.StatusText(), statusBefore);

    const QPoint box = ui::DRThumbnailCtrl::CheckBoxRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, box);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(node->GetProperties()->GetCheckState(), before);
    QCOMPARE(page.previews, 0);
    const QPoint picture = ui::DRThumbnailCtrl::PictureRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, picture);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, picture);
    QCOMPARE(page.previews, 1);

    // Per tab: the search tab keeps its detail list until told otherwise,
    // and the folder tab keeps its thumbnails meanwhile.
    ui::DRThumbnailCtrl* search = SearchThumbnails(page);
    QVERIFY(search != nullptr && search != view);
    page.Tabs()->setCurrentIndex(1);
    QVERIFY(!page.ShowsThumbnails());
    QVERIFY(view->Loader()->Paused());  // hidden: nothing is read for it
    page.OnCommand(ui::CUndeleteFileBrowserPage::kCmdThumbnail);
    QVERIFY(page.ShowsThumbnails());
    QVERIFY(search->isVisible());
    page.Tabs()->setCurrentIndex(0);
    QVERIFY(page.ShowsThumbnails());
    QVERIFY(!view->Loader()->Paused());
    page.OnCommand(ui::CUndeleteFileBrowserPage::kCmdThumbnail);
    QVERIFY(!page.ShowsThumbnails());
    page.Tabs()->setCurrentIndex(1);
    QVERIFY(page.ShowsThumbnails());
  }
};

QTEST_MAIN(ThumbnailTests)
#include "thumbnail_tests.moc"
