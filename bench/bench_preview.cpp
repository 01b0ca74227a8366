// The file preview over an 80 MiB text file of ~2,000,000 lines, read from
// an in-memory volume: the time until the text is first painted (the file
// read into memory, its line starts indexed, the picture readers tried, the
// dialog shown), the End key with the last page painted, and the slowest of
// 2,000 Page Down steps, each painted.
//
// bench_preview [MIB]   (default 80)
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "storage/memory_dev.h"
#include "ui/preview_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 80;
  const uint64_t size = std::min<uint64_t>(mib << 20, ui::kMaxPreviewBytes);
  constexpr int kSpc = 8;
  const uint64_t clusters = (size + kSpc * 512 - 1) / (kSpc * 512);

  // Lines of varied length, as a log file has them.
  std::vector<uint8_t> image(clusters * kSpc * 512, ' ');
  size_t lines = 0;
  for (size_t at = 0; at < image.size(); ++lines) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%08zu 2024-05-01T10:20:00Z worker %zu: block done%.*s\r\n", lines,
                                lines % 7, static_cast<int>(lines % 40), "........................................");
    const size_t take = std::min(static_cast<size_t>(n), image.size() - at);
    std::memcpy(image.data() + at, line, take);
    at += take;
  }
  CMemoryDev device(std::move(image));

  auto* rootRecord = new CMyFileProperties;
  rootRecord->SetName(u"1 FAT32");
  rootRecord->SetAttributes(ATTR_DIRECTORY);
  rootRecord->SetValidFields(FIELDS_FILE_SYSTEM);
  auto* root = new CFileSystemNode(rootRecord);
  root->SetLocation(0, kSpc);
  root->SetFileSystemType(FS_FAT32);
  auto* record = new CMyFileProperties;
  record->SetName(u"big.log");
  record->SetSize(size);
  record->SetAttributes(ATTR_ARCHIVE);
  record->SetValidFields(FIELDS_FILE_SYSTEM);
  auto runs = std::make_unique<CDataRunList>();
  runs->AddRun(DataRun{0, clusters});
  record->SetDataRunList(std::move(runs));
  auto* file = new CFileNode(record);
  root->AppendChild(file);

  const Clock::time_point start = Clock::now();
  double toDialog = 0, firstPaint = 0, toEnd = 0, slowestPage = 0, pages = 0;
  size_t lineCount = 0, painted = 0;
  ui::SetPreviewRunner([&](ui::DRFilePreviewDlg& dlg) {
    toDialog = Ms(Clock::now() - start);
    dlg.resize(900, 650);
    dlg.show();
    ui::DRTextViewer* view = dlg.TextView();
    // The first paint as the window system asks for it.
    for (int i = 0; i < 400 && view->LinesPainted() == 0; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (view->LinesPainted() == 0) QThread::msleep(5);
    }
    if (view->LinesPainted() == 0) view->grab();
    firstPaint = Ms(Clock::now() - start);
    lineCount = view->LineCount();

    // Each step is painted into a pixmap, so every paint is really done.
    Clock::time_point t = Clock::now();
    Key(view, Qt::Key_End);
    view->grab();
    toEnd = Ms(Clock::now() - t);

    Key(view, Qt::Key_Home);
    for (int i = 0; i < 2000; ++i) {
      t = Clock::now();
      Key(view, Qt::Key_PageDown);
      view->grab();
      const double ms = Ms(Clock::now() - t);
      slowestPage = std::max(slowestPage, ms);
      pages += ms;
    }
    painted = view->LinesPainted();
  });
  ui::OpenPreview(nullptr, &device, file);

  std::printf("preview of a %llu-byte text file, %zu lines\n", static_cast<unsigned long long>(size), lineCount);
  std::printf("  read, indexed and dialog made: %8.1f ms\n", toDialog);
  std::printf("  time to first paint:           %8.1f ms\n", firstPaint);
  std::printf("  End key, last page painted:    %8.1f ms\n", toEnd);
  std::printf("  Page Down, painted: mean %.2f ms, slowest %.2f ms (2,000 steps, %zu lines a page)\n", pages / 2000,
              slowestPage, painted);
  DeleteTree(root);
  return lineCount > 1 ? 0 : 1;
}
