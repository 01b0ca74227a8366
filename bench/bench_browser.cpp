// The file browser page over a large found-files tree: 1,000,000 files in
// 10,000 folders, one of which holds 100,000 files. Times what a user waits
// for (the page built and shown at 970 x 680, the big folder opened from the
// tree, its list sorted by size, a search for "*.jpg" ticking what it finds,
// the whole tree ticked), each with the page painted, and the memory the
// page adds to the tree's own.
//
// bench_browser [FILES [FOLDERS [BIG]]]   (defaults 1000000 10000 100000)
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/filetime.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "ui/file_browser_page.h"
#include "ui/file_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/search_file_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Starts the peak (VmHWM) afresh from the current resident set.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

CFileNode* AddNode(CFileNode* parent, const std::u16string& name, uint16_t attributes, uint64_t size, uint64_t time) {
  auto* p = new CMyFileProperties();
  p->SetName(name);
  p->SetAttributes(attributes);
  p->SetValidFields(FIELDS_FILE_SYSTEM);
  p->SetSize(size);
  p->SetModificationTime(time);
  p->SetCreationTime(time);
  p->SetAccessTime(time);
  if ((attributes & ATTR_DIRECTORY) == 0) {
    p->SetState(ENTRY_DELETED);
    p->SetCondition(FileCondition::kIntact);
  }
  auto* node = new CFileNode(p);
  // Prepending keeps building linear; the order of siblings does not matter here.
  parent->AddChild(node);
  return node;
}

std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Root / Vol / 100 folders of 100 subfolders; the first subfolder holds
// `big` files, the other folders share the rest evenly.
FileTreePtr<> BuildTree(long files, long folders, long big, CFileNode** bigFolder) {
  static const char* const kExtensions[] = {"jpg", "png", "doc", "docx", "pdf", "txt", "mp3", "zip", "bin", "xls"};
  FileTreePtr<> root(BuildRootFileNode());
  const uint64_t t0 = filetime::FromUnix(1600000000);
  CFileNode* vol = AddNode(root.get(), u"Vol", ATTR_DIRECTORY, 0, t0);
  const long tops = std::max(1L, folders / 100);
  std::vector<CFileNode*> all;
  all.reserve(static_cast<size_t>(folders));
  for (long i = 0; i < tops && static_cast<long>(all.size()) < folders; ++i) {
    CFileNode* top = AddNode(vol, Utf16("Folder " + std::to_string(i)), ATTR_DIRECTORY, 0, t0);
    all.push_back(top);
    for (long j = 0; j < 99 && static_cast<long>(all.size()) < folders; ++j)
      all.push_back(AddNode(top, Utf16("Sub " + std::to_string(j)), ATTR_DIRECTORY, 0, t0));
  }
  *bigFolder = all.size() > 1 ? all[1] : all[0];
  long made = 0;
  auto addFile = [&](CFileNode* folder) {
    const std::string name = "file " + std::to_string(made) + "." + kExtensions[made % 10];
    AddNode(folder, Utf16(name), ATTR_ARCHIVE, static_cast<uint64_t>((made * 7919) % 5000000),
            t0 + static_cast<uint64_t>(made) * filetime::kTicksPerSecond);
    ++made;
  };
  for (long i = 0; i < big && made < files; ++i) addFile(*bigFolder);
  const long others = static_cast<long>(all.size()) - 1;
  for (size_t f = 0; made < files; f = (f + 1) % all.size())
    if (all[f] != *bigFolder || others == 0) addFile(all[f]);
  root->RecountStats();
  return root;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Paint(QWidget& w) {
  QCoreApplication::processEvents();
  w.repaint();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
  QApplication app(argc, argv);
  const long files = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long folders = argc > 2 ? std::atol(argv[2]) : 10000;
  const long big = argc > 3 ? std::atol(argv[3]) : 100000;

  const long rssEmpty = StatusKb("VmRSS");
  auto t = Clock::now();
  CFileNode* bigFolder = nullptr;
  FileTreePtr<> tree = BuildTree(files, folders, big, &bigFolder);
  const double buildSeconds = Seconds(t);
  CFileSystemNode* root = tree.get();
  const long rssTree = StatusKb("VmRSS");
  std::printf("tree: %ld files in %ld folders (%ld in the big one), built in %.2f s, %.1f MB\n", files, folders, big,
              buildSeconds, static_cast<double>(rssTree - rssEmpty) / 1024.0);
  ResetPeak();

  t = Clock::now();
  auto page = std::make_unique<ui::CUndeleteFileBrowserPage>(std::move(tree), nullptr, nullptr);
  page->resize(970, 680);
  page->show();
  Paint(*page);
  const double construct = Seconds(t);

  t = Clock::now();
  page->SelectFolder(bigFolder);
  Paint(*page);
  const double open = Seconds(t);
  const int rows = page->CurrentAdapter() ? page->CurrentAdapter()->rowCount() : 0;

  t = Clock::now();
  page->FileList()->sortByColumn(ui::FileListModel::kColSize, Qt::DescendingOrder);
  Paint(*page);
  const double sort = Seconds(t);

  // Search Files over the whole tree, "*.jpg" (every tenth file) ticked as
  // found, to the search tab painted. The type list the dialog offers is
  // made once, on first use; it is timed apart.
  t = Clock::now();
  const size_t types = ui::FileTypeList().size();
  const double typeList = Seconds(t);
  page->SetSearchDialogRunner([](ui::CSearchFileDlg& dialog) {
    dialog.NameEdit()->setText(QStringLiteral("*.jpg"));
    dialog.AutoSelectCheck()->setChecked(true);
    dialog.OkButton()->click();
    return dialog.result();
  });
  t = Clock::now();
  page->OnCommand(ui::CUndeleteFileBrowserPage::kCmdSearchFiles);
  Paint(*page);
  const double search = Seconds(t);
  const int found = page->CurrentAdapter() ? page->CurrentAdapter()->rowCount() : 0;

  t = Clock::now();
  page->TreeModel()->setData(page->TreeModel()->IndexOf(root), Qt::Checked, Qt::CheckStateRole);
  Paint(*page);
  const double tick = Seconds(t);
  SelectionStats stats;
  root->GetStats(&stats);

  const long peak = StatusKb("VmHWM");
  std::printf("page built and shown (970x680):     %7.3f s\n", construct);
  std::printf("big folder opened (%d rows):    %7.3f s\n", rows, open);
  std::printf("sorted by size:                     %7.3f s\n", sort);
  std::printf("type list made (%zu types):         %7.3f s\n", types, typeList);
  std::printf("searched \"*.jpg\", ticked (%d found): %7.3f s\n", found, search);
  std::printf("whole tree ticked (%u files):   %7.3f s\n", stats.selectedFiles, tick);
  std::printf("peak memory beyond the tree:        %7.1f MB\n", static_cast<double>(peak - rssTree) / 1024.0);
  std::printf("status: %s\n", page->StatusText().toUtf8().constData());
  return 0;
}
