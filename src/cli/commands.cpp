#include "common/file_system_type.h"
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>

#include "cli/progress.h"
#include "cli/readers.h"
#include "cli/volumes.h"
#include "common/filetime.h"
#include "common/format.h"
#include "common/text.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "platform/system.h"
#include "recovery/save_tree.h"
#include "search/volume_view.h"

namespace cli {
namespace {

nlohmann::json VolumeJson(const DriveItem& item, int number) {
  uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
  nlohmann::json v = {
      {"name", DriveItemName(item)},
      {"fileSystem", FileSystemTypeName(item.fileSystemType)},
      {"label", text::ToUtf8(text::UntilNul(item.label))},
      {"startSector", ItemStartSector(item)},
      {"sectorCount", sectors},
      {"capacityBytes", sectors * 512},
      {"information", item.description},
      {"disk", ItemDiskPath(item)},
      {"mountPoint", item.volumePath},
  };
  v["number"] = number > 0 ? nlohmann::json(number) : nlohmann::json(nullptr);
  return v;
}

struct Entry {
  std::string path;
  const IFileProperties* props;
};

// Every node below the volume root with its path, folders before their
// contents, names in order within a folder.
std::vector<Entry> Flatten(CFileNode* volumeRoot) {
  std::vector<Entry> out;
  struct Pending {
    CFileNode* node;
    std::string path;
  };
  std::vector<Pending> stack{{volumeRoot, ""}};
  while (!stack.empty()) {
    Pending cur = std::move(stack.back());
    stack.pop_back();
    std::vector<std::pair<std::string, CFileNode*>> children;
    for (CFileNode* c = cur.node->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      std::string name = p && (p->GetValidFields() & FIELD_NAME) ? text::ToUtf8(NameOf(*p)) : std::string("?");
      children.emplace_back(std::move(name), c);
    }
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });  // popped in ascending order
    for (auto& [name, node] : children) stack.push_back({node, cur.path + "/" + name});
    if (cur.node != volumeRoot) out.push_back({cur.path, cur.node->GetProperties()});
  }
  return out;
}

nlohmann::json Time(const IFileProperties& p, uint32_t field, uint64_t* (IFileProperties::*get)(uint64_t*) const) {
  if (!(p.GetValidFields() & field)) return nullptr;
  uint64_t t = 0;
  (p.*get)(&t);
  if (t == 0) return nullptr;
  return filetime::ToIso8601(t);
}

// Reads the chosen volume and cuts its tree down to the deleted files and
// the folders that lead to them. Exit code in `rc` when null.
CFileSystemNode* ReadDeletedView(const ChosenVolume& volume, int& rc) {
  BuildProgress progress;
  std::string error;
  CFileSystemNode* tree =
      ReadVolumeTree(volume, &progress, [&] { progress.Redraw(); }, error);
  progress.Done();
  if (g_cancelled.load()) {
    DeleteTree(tree);
    std::fprintf(stderr, "brontalix-cli: cancelled\n");
    rc = kExitCancelled;
    return nullptr;
  }
  if (!tree) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.empty() ? "no usable file system found" : error.c_str());
    rc = kExitFailed;
    return nullptr;
  }
  CFileSystemNode* view = MakeDeletedFilesView(tree);
  if (!view) {
    std::fprintf(stderr, "brontalix-cli: out of memory\n");
    rc = kExitFailed;
  }
  return view;
}

struct TreeOwner {
  CFileNode* root;
  ~TreeOwner() { DeleteTree(root); }
};

bool Resolve(const std::string& spec, const std::vector<std::string>& images, VolumeListing& listing,
             ChosenVolume& volume) {
  std::string error;
  if (!ResolveVolume(spec, images, listing, volume, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Like mkdir -p: the destination and any missing parents.
bool MakeFolders(const std::string& path) {
  if (platform::IsFolder(path)) return true;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (!platform::IsFolder(parent)) platform::CreateFolder(parent);
  }
  return platform::CreateFolder(path) || platform::IsFolder(path);
}

int NumberOf(const std::string& spec) {
  if (spec.empty() || spec.size() > 9 || spec.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(spec);
}

// The device holding `path`, or, while the path does not exist yet, the one
// holding its nearest existing ancestor (where its folders would be made).
std::optional<platform::DevNumber> HoldingDeviceOfFuturePath(std::string path) {
  for (;;) {
    if (auto dev = platform::HoldingDevice(path.empty() ? "." : path)) return dev;
    if (path.empty() || path == "/") return std::nullopt;
    size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
  }
}

// True when saving into `destination` would write to the device being
// recovered: the destination's file system lives on that disk. Asked before
// anything is made, so not even a folder of the destination is written there.
bool OnSourceDevice(const ChosenVolume& volume, const std::string& destination) {
  if (volume.sourceIsImage) return false;  // an image file is never written
  auto src = platform::BlockDeviceNumber(volume.source);
  auto dst = HoldingDeviceOfFuturePath(destination);
  if (!src || !dst) return false;
  auto srcDisk = platform::WholeDiskOf(*src).value_or(*src);
  auto dstDisk = platform::WholeDiskOf(*dst).value_or(*dst);
  return *src == *dst || srcDisk == dstDisk;
}

// Names and labels come from the disk being recovered: their control
// characters (C0, DEL and, UTF-8 encoded, C1) are shown as "?" so that a
// planted escape sequence never reaches the terminal.
std::string ForTerminal(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      s[i] = '?';
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      s.replace(i, 2, "?");
    }
  }
  return s;
}

// The files a save of `root` sets out to write: every selected file reached
// through selected folders, as SaveFolderContents walks them.
uint64_t FilesToSave(CFileNode* root) {
  uint64_t n = 0;
  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      if (p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
      if (IsFolder(*p))
        folders.push_back(c);
      else
        ++n;
    }
  }
  return n;
}

}  // namespace

int RunList(const std::vector<std::string>& images, bool images_only, bool json) {
  VolumeListing listing;
  std::string error;
  if (!ListAllVolumes(images, images_only, listing, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return kExitFailed;
  }
  if (json) {
    nlohmann::json volumes = nlohmann::json::array();
    int number = 1;
    for (const auto& item : listing.items) volumes.push_back(VolumeJson(item, number++));
    std::cout << nlohmann::json{{"volumes", volumes}}.dump(2) << "\n";
    return kExitOk;
  }
  if (listing.items.empty()) {
    std::printf("No volumes found.\n");
    return kExitOk;
  }
  std::printf("%3s  %-32s %12s  %-9s %12s %14s  %s\n", "#", "Volume", "Capacity", "FS", "Start", "Sectors",
              "Information");
  int number = 1;
  for (const auto& item : listing.items) {
    uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
    std::printf("%3d  %-32s %12s  %-9s %12llu %14llu  %s\n", number++, ForTerminal(DriveItemName(item)).c_str(),
                FormatSizeText(sectors * 512).c_str(), FileSystemTypeName(item.fileSystemType),
                static_cast<unsigned long long>(ItemStartSector(item)), static_cast<unsigned long long>(sectors),
                item.description.c_str());
  }
  return kExitOk;
}

int RunScanCommand(const std::string& spec, const std::vector<std::string>& images, bool json) {
  VolumeListing listing;
  ChosenVolume volume;
  if (!Resolve(spec, images, listing, volume)) return kExitFailed;
  int rc = kExitOk;
  CFileSystemNode* view = ReadDeletedView(volume, rc);
  if (!view) return rc;
  TreeOwner owner{view};
  auto entries = Flatten(view->FirstChild() ? view->FirstChild() : view);

  if (json) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& e : entries) {
      const IFileProperties* p = e.props;
      nlohmann::json f = {{"path", e.path}};
      f["size"] = p && (p->GetValidFields() & FIELD_SIZE) && !IsFolder(*p) ? p->GetSize() : 0;
      f["folder"] = p ? IsFolder(*p) : false;
      f["deleted"] = p && (p->GetValidFields() & FIELD_STATE) ? (p->GetState() & ENTRY_DELETED) != 0 : false;
      f["attributes"] = p ? p->GetAttributes() : 0;
      if (p) {
        auto c = Time(*p, FIELD_CREATED, &IFileProperties::GetCreationTime);
        auto m = Time(*p, FIELD_MODIFIED, &IFileProperties::GetModificationTime);
        auto a = Time(*p, FIELD_ACCESSED, &IFileProperties::GetAccessTime);
        if (!c.is_null()) f["created"] = c;
        if (!m.is_null()) f["modified"] = m;
        if (!a.is_null()) f["accessed"] = a;
      }
      files.push_back(std::move(f));
    }
    std::cout << nlohmann::json{{"volume", VolumeJson(volume.item, NumberOf(spec))}, {"files", files}}.dump(2)
              << "\n";
    return kExitOk;
  }
  std::printf("%s: %s\n", ForTerminal(DriveItemName(volume.item)).c_str(), volume.source.c_str());
  size_t files = 0;
  uint64_t bytes = 0;
  for (const auto& e : entries) {
    const IFileProperties* p = e.props;
    bool folder = p && IsFolder(*p);
    std::string when = "-";
    if (p) {
      auto m = Time(*p, FIELD_MODIFIED, &IFileProperties::GetModificationTime);
      if (!m.is_null()) when = m.get<std::string>();
    }
    if (folder) {
      std::printf("%12s  %-20s  %s/\n", "", when.c_str(), ForTerminal(e.path).c_str());
    } else {
      uint64_t size = p ? p->GetSize() : 0;
      std::printf("%12s  %-20s  %s\n", FormatSizeText(size).c_str(), when.c_str(), ForTerminal(e.path).c_str());
      ++files;
      bytes += size;
    }
  }
  std::printf("%zu deleted files, %s\n", files, FormatSizeText(bytes).c_str());
  return kExitOk;
}

int RunRecoverCommand(const std::string& spec, const std::vector<std::string>& images,
                      const std::string& destination) {
  VolumeListing listing;
  ChosenVolume volume;
  if (!Resolve(spec, images, listing, volume)) return kExitFailed;
  if (OnSourceDevice(volume, destination)) {
    std::fprintf(stderr,
                 "brontalix-cli: '%s' lies on %s, the device being recovered; saving there could overwrite the "
                 "very files being recovered. Choose a folder on another drive.\n",
                 destination.c_str(), volume.source.c_str());
    return kExitFailed;
  }
  if (!MakeFolders(destination)) {
    std::fprintf(stderr, "brontalix-cli: cannot use '%s' as destination: not a folder that can be made\n",
                 destination.c_str());
    return kExitFailed;
  }
  int rc = kExitOk;
  CFileSystemNode* view = ReadDeletedView(volume, rc);
  if (!view) return rc;
  TreeOwner owner{view};
  // Tick everything the scan shows.
  view->SetCheckState(view, false, CHECK_SELECTED);
  SelectionStats stats;
  view->GetStats(&stats);

  SaveProgress progress;
  progress.BeginRecovery(stats.selectedFiles, stats.selectedBytes);
  std::string folder;
  int result = SAVE_FAILED;
  // The volume's own root, so the files land in a folder named after it.
  CFileNode* volumeRoot = view->FirstChild() ? view->FirstChild() : view;
  const uint64_t toSave = FilesToSave(volumeRoot);
  bool started = SavePartitionTree(&progress, volume.device.get(), volumeRoot, destination, &folder, &result,
                                   [&] { progress.Redraw(); });
  progress.Done();
  const bool cancelled = result == SAVE_CANCELLED || g_cancelled.load();
  // A file whose target could not even be created never reaches the
  // progress callback; it still failed. After a cancel, only the files begun
  // count.
  const uint64_t failed =
      (cancelled ? progress.Attempted() : std::max(progress.Attempted(), toSave)) - progress.Saved();
  if (!started) {
    std::fprintf(stderr, "brontalix-cli: cannot save into '%s'\n", destination.c_str());
    return kExitFailed;
  }
  std::printf("%llu files saved (%s) to %s\n", static_cast<unsigned long long>(progress.Saved()),
              FormatSizeText(progress.Bytes()).c_str(), ForTerminal(folder).c_str());
  if (failed) std::printf("%llu files could not be saved (see the log)\n", static_cast<unsigned long long>(failed));
  if (cancelled) {
    std::fprintf(stderr, "brontalix-cli: cancelled; the files saved so far stay\n");
    return kExitCancelled;
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
