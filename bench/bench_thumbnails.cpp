// Thumbnails of a folder of small pictures read from an in-memory volume,
// the view shown (offscreen) at a normal window size: the time to the first
// screenful of thumbnails, the time until every one was shown while the
// view is scrolled a page at a time (each page waited for), and the longest
// the user-interface thread went without running its events, measured by a
// 10 ms timer's ticks. Then the same view over 10,000 items scrolled through
// a page every 16 ms without waiting, for the stall alone.
//
// bench_thumbnails [COUNT]   (default 2000)
// BENCH_NO_DEVICE=1 reads no picture at all (every item keeps its icon): the
// stalls left then are the drawing's and the machine's, not the loader's.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "storage/memory_dev.h"
#include "ui/file_list_model.h"
#include "ui/list_model.h"
#include "ui/thumbnail_view.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

CMyFileProperties* Record(std::u16string_view name, uint16_t attributes) {
  auto* p = new CMyFileProperties;
  p->SetName(name);
  p->SetAttributes(attributes);
  p->SetValidFields(FIELDS_FILE_SYSTEM);
  p->SetState(ENTRY_DELETED);
  return p;
}

// The longest gap between the ticks of a 10 ms timer.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      const double gap = Ms(now - last_);
      if (gap > longest_) {
        longest_ = gap;
        longestAt_ = Ms(now - started_);
      }
      if (gap >= 50) ++over50_;
      ++ticks_;
      last_ = now;
    });
  }
  void Start() {
    longest_ = 0;
    over50_ = 0;
    ticks_ = 0;
    last_ = started_ = Clock::now();
    timer_.start();
  }
  double Longest() const { return longest_; }
  // When the longest gap ended, from Start.
  double LongestAt() const { return longestAt_; }
  // Gaps of 50 ms or more, and all gaps: a busy machine takes the thread
  // away now and then, a stall of ours shows on every run.
  int Over50() const { return over50_; }
  int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  Clock::time_point last_, started_;
  double longest_ = 0, longestAt_ = 0;
  int over50_ = 0;
  int ticks_ = 0;
};

// Runs the event loop until `done` (checked after every event batch).
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

  // Small photos of 320x240, each its own colours, as JPEG and PNG.
  std::vector<uint8_t> disk;
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // first cluster, clusters
  for (int i = 0; i < count; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb((x + i * 7) & 0xFF, (y * 2 + i * 13) & 0xFF, ((x ^ y) + i) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, i % 4 == 3 ? "png" : "jpg");
    const uint64_t first = disk.size() / 512;
    const uint64_t clusters = (static_cast<uint64_t>(bytes.size()) + 511) / 512;
    disk.insert(disk.end(), bytes.begin(), bytes.end());
    disk.resize((first + clusters) * 512, 0);
    runs.emplace_back(first, clusters);
  }
  const uint64_t diskBytes = disk.size();
  auto device = std::make_shared<CMemoryDev>(std::move(disk));

  auto* root = BuildRootFileNode();
  auto* volume = new CFileSystemNode(Record(u"1 FAT32", ATTR_DIRECTORY));
  volume->SetLocation(0, 1);
  volume->SetFileSystemType(FS_FAT32);
  root->AppendChild(volume);
  // Two folders over the same pictures: `count` of them, and 10,000.
  auto makeFolder = [&](std::u16string_view name, int items) {
    auto* folder = new CFileNode(Record(name, ATTR_DIRECTORY));
    volume->AppendChild(folder);
    for (int i = 0; i < items; ++i) {
      const auto& [first, clusters] = runs[static_cast<size_t>(i % count)];
      const std::u16string file = u"photo " + QString::number(i).rightJustified(5, '0').toStdU16String() +
                                  (i % count % 4 == 3 ? u".png" : u".jpg");
      CMyFileProperties* p = Record(file, ATTR_ARCHIVE);
      p->SetSize(clusters * 512);
      auto list = std::make_unique<CDataRunList>();
      list->AddRun(DataRun{static_cast<int64_t>(first), clusters});
      p->SetDataRunList(std::move(list));
      folder->AppendChild(new CFileNode(p));
    }
    return folder;
  };
  CFileNode* photos = makeFolder(u"Photos", count);
  CFileNode* many = makeFolder(u"Many", 10000);
  root->RecountStats();

  // The page has looked its file types up for the detail list before the
  // thumbnails show (the MIME database loads once, on the first).
  auto types = std::make_shared<ui::FileTypeCache>();
  types->ForName("a.jpg", false);
  types->ForName("a.png", false);
  ui::DRThumbnailCtrl view;
  view.SetDevice(qEnvironmentVariableIsSet("BENCH_NO_DEVICE") ? nullptr : device);
  view.resize(1000, 700);
  auto* adapter = new ui::ListModelAdapter(std::make_unique<ui::FileListModel>(root, photos, types),
                                           ui::FileListModel::Columns(), &view);
  // The window exists before the folder is shown in it, as the browser page
  // does before Thumbnail is pressed: its creation is not the thumbnails'.
  view.show();
  RunUntil([&] { return view.isVisible(); });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  StallMeter stalls;
  const Clock::time_point start = Clock::now();
  stalls.Start();
  view.setModel(adapter);
  if (!RunUntil([&] { return !view.VisibleRows().empty() && view.VisibleThumbnailsDone(); })) return 1;
  const double firstScreen = Ms(Clock::now() - start);
  const size_t perScreen = view.VisibleRows().size();

  QScrollBar* bar = view.verticalScrollBar();
  int pages = 0;
  while (true) {
    if (bar->value() >= bar->maximum()) break;
    bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    ++pages;
    if (!RunUntil([&] { return view.VisibleThumbnailsDone(); })) return 1;
  }
  const double all = Ms(Clock::now() - start);
  const double stallFirst = stalls.Longest();
  const int over50First = stalls.Over50(), ticksFirst = stalls.Ticks();
  const double stallFirstAt = stalls.LongestAt();
  const uint64_t loaded = view.Loader()->Loaded();

  // 10,000 items, a page every 16 ms, not waiting for the pictures.
  auto* manyAdapter = new ui::ListModelAdapter(std::make_unique<ui::FileListModel>(root, many, types),
                                               ui::FileListModel::Columns(), &view);
  stalls.Start();
  Clock::time_point t = Clock::now();
  view.setModel(manyAdapter);
  RunUntil([&] { return !view.VisibleRows().empty(); });
  const double manyShown = Ms(Clock::now() - t);
  t = Clock::now();
  int flung = 0;
  QTimer fling;
  fling.setInterval(16);
  QObject::connect(&fling, &QTimer::timeout, [&] {
    bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    ++flung;
  });
  fling.start();
  RunUntil([&] { return bar->value() >= bar->maximum(); });
  fling.stop();
  RunUntil([&] { return view.VisibleThumbnailsDone(); });
  const double flingMs = Ms(Clock::now() - t);
  const double stallMany = stalls.Longest();
  const int over50Many = stalls.Over50(), ticksMany = stalls.Ticks();
  const double stallManyAt = stalls.LongestAt();
  const uint64_t loadedMany = view.Loader()->Loaded() - loaded;

  std::printf("thumbnails of %d pictures (%.1f MiB on the volume), view 1000x700, %zu items a screen\n", count,
              static_cast<double>(diskBytes) / (1 << 20), perScreen);
  std::printf("  first screenful:                 %8.1f ms\n", firstScreen);
  std::printf("  all, a page at a time (%3d pages): %6.1f ms (%llu pictures read)\n", pages, all,
              static_cast<unsigned long long>(loaded));
  std::printf("  longest UI stall meanwhile:      %8.1f ms, ending %.0f ms in (%d of %d ticks 50 ms or more apart)\n",
              stallFirst, stallFirstAt, over50First, ticksFirst);
  std::printf("10,000 items: shown in %.1f ms; %d pages flung in %.1f ms, %llu pictures read (the rest dropped)\n",
              manyShown, flung, flingMs, static_cast<unsigned long long>(loadedMany));
  std::printf("  longest UI stall meanwhile:      %8.1f ms, ending %.0f ms in (%d of %d ticks 50 ms or more apart)\n",
              stallMany, stallManyAt, over50Many, ticksMany);
  view.setModel(nullptr);
  view.Loader()->Stop();
  DeleteTree(root);
  if (stallFirst >= 50 || stallMany >= 50) std::printf("  the user-interface thread stalled for 50 ms or more\n");
  return 0;
}
