#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/listing.h"
#include "cli/progress.h"
#include "common/file_system_type.h"
#include "common/filetime.h"
#include "common/format.h"
#include "common/text.h"
#include "core/deep_scan.h"
#include "core/operations.h"
#include "core/selection.h"
#include "core/volumes.h"
#include "diag/log.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "platform/raw_device.h"
#include "storage/dynamic_volumes.h"

namespace cli {
namespace {

nlohmann::json VolumeJson(const DriveItem& item, int number) {
  uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
  nlohmann::json v = {
      {"name", DriveItemName(item)},
      {"fileSystem", FileSystemTypeName(item.fileSystemType)},
      {"label", text::ToUtf8(text::UntilNul(item.label))},
      {"startSector", core::ItemStartSector(item)},
      {"sectorCount", sectors},
      {"capacityBytes", sectors * 512},
      {"information", item.description},
      {"dynamicVolume", DynamicVolumeKindOf(item)},
      {"disk", core::ItemDiskPath(item)},
      {"mountPoint", item.volumePath},
  };
  v["number"] = number > 0 ? nlohmann::json(number) : nlohmann::json(nullptr);
  // A volume of dynamic disks says what kind it is ("RAID5"); others leave the key out.
  if (v["dynamicVolume"].get<std::string>().empty()) v.erase("dynamicVolume");
  // A volume whose boot sector could not be read says so; its file system is
  // "Unknown" because it could not be looked at, not because it is none.
  if (item.unreadable) v["cannotRead"] = true;
  // What the user should know before trusting the volume's reading; the key
  // is left out when there is nothing to say.
  if (const auto notes = core::VolumeNotes(item); !notes.empty()) v["notes"] = notes;
  return v;
}

// The same notes as lines of text, under the volume's line or heading.
void PrintVolumeNotes(const DriveItem& item, const char* indent, std::FILE* out = stdout) {
  for (const std::string& note : core::VolumeNotes(item)) std::fprintf(out, "%snote: %s\n", indent, note.c_str());
}

// Calls `visit` (path, record) for every node below `root`: folders before
// their contents, names in order within a folder. Only the folders on the
// way down are held, so a volume of millions of files prints as it walks.
void WalkInNameOrder(CFileNode* root, const std::function<void(const std::string&, const CFileNode*)>& visit) {
  using Children = std::vector<std::pair<std::string, CFileNode*>>;
  auto sorted = [](CFileNode* folder) {
    Children children;
    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      children.emplace_back(p && (p->GetValidFields() & FIELD_NAME) ? text::ToUtf8(NameOf(*p)) : std::string("?"), c);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return children;
  };
  struct Level {
    Children children;
    size_t next = 0;
    std::string path;
  };
  std::vector<Level> levels;
  levels.push_back({sorted(root), 0, ""});
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next == top.children.size()) {
      levels.pop_back();
      continue;
    }
    CFileNode* node = top.children[top.next].second;
    std::string path = top.path + "/" + top.children[top.next].first;
    ++top.next;
    visit(path, node);
    if (node->FirstChild() != nullptr) levels.push_back({sorted(node), 0, std::move(path)});
  }
}

// A record's time in ISO 8601, labelled with the zone it was stored in:
// "Z" for UTC, no zone for local time of an unknown zone, "+03:00" for
// local time whose offset the file system kept. The value stays as stored.
nlohmann::json Time(const IFileProperties& p, uint32_t field, uint64_t* (IFileProperties::*get)(uint64_t*) const) {
  if (!(p.GetValidFields() & field)) return nullptr;
  uint64_t t = 0;
  (p.*get)(&t);
  if (t == 0) return nullptr;
  const FileTimeKind which = field == FIELD_CREATED    ? FileTimeKind::kCreated
                             : field == FIELD_ACCESSED ? FileTimeKind::kAccessed
                                                       : FileTimeKind::kModified;
  const TimeZoneLabel zone = p.GetTimeZone(which);
  std::string text = filetime::ToIso8601(t);  // ends in "Z"
  if (zone.kind == TimeZoneLabel::Kind::kUtc) return text;
  text.pop_back();
  if (zone.kind == TimeZoneLabel::Kind::kOffset) {
    const int minutes = zone.offsetMinutes < 0 ? -zone.offsetMinutes : zone.offsetMinutes;
    char offset[8];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", zone.offsetMinutes < 0 ? '-' : '+', minutes / 60 % 100,
                  minutes % 60);
    text += offset;
  }
  return text;
}

// Reads the chosen volume's deleted files with the progress line on; the
// folders that lead to no file are left out. Exit code in `rc` when null.
FileTreePtr<> ReadDeletedView(const core::ChosenVolume& volume, int& rc) {
  BuildProgress progress;
  std::string error;
  core::ReadFailure failure = core::ReadFailure::kNone;
  FileTreePtr<> view = core::ReadDeletedFiles(volume, &progress, [&] { progress.Redraw(); }, error,
                                              core::EmptyFolders::kDrop, &failure);
  progress.Done();
  if (g_cancelled.load()) {
    std::fprintf(stderr, "brontalix-cli: cancelled\n");
    rc = kExitCancelled;
    return nullptr;
  }
  if (!view) {
    if (failure == core::ReadFailure::kEncrypted) {
      // The core's text speaks to the desktop program's user; this one to
      // someone at a shell.
      if (platform::HostHasWindowsNames())
        std::fprintf(stderr,
                     "brontalix-cli: %s is encrypted with BitLocker. Unlock it first (in the Explorer, or\n"
                     "with manage-bde -unlock), then name its drive letter: the unlocked volume is read.\n",
                     volume.source.c_str());
      else
        std::fprintf(stderr,
                     "brontalix-cli: %s is encrypted with BitLocker. Unlock it first, for example with\n"
                     "  cryptsetup open --type bitlk %s unlocked\n"
                     "then name the unlocked device instead (here /dev/mapper/unlocked).\n",
                     volume.source.c_str(), volume.source.c_str());
    } else {
      std::fprintf(stderr, "brontalix-cli: %s\n", error.empty() ? "no usable file system found" : error.c_str());
    }
    rc = kExitFailed;
  }
  return view;
}

// Where the log of this run lies, for a message that sends the user there.
std::string LogPath() {
  if (const auto* file = dynamic_cast<const CFileLog*>(CurrentLogger()); file != nullptr && !file->Path().empty())
    return file->Path();
  return "";
}

bool Resolve(const std::string& volumeArg, const std::vector<std::string>& images, core::VolumeListing& listing,
             core::ChosenVolume& volume, bool wholeDisk = false) {
  std::string error;
  if (wholeDisk ? !core::ResolveWholeDisk(volumeArg, volume, error)
                : !core::ResolveVolume(volumeArg, images, listing, volume, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Why no file can be made in `destination` or in the folder that would
// hold it: the system's reason for its nearest existing folder ("Permission
// denied", "Read-only file system"); empty when the system has none.
std::string DestinationRefusal(std::string path) {
  for (int depth = 0; depth < 4096 && !path.empty(); ++depth) {
    if (platform::IsFolder(path)) {
      int error = 0;
      return platform::CanCreateIn(path, &error) ? std::string() : platform::ErrorText(error);
    }
    const size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return {};
}

int NumberOf(const std::string& volumeArg) {
  if (volumeArg.empty() || volumeArg.size() > 9 || volumeArg.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(volumeArg);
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

// A file's condition in the words of ConditionName; "" when its reader
// cannot tell (live files, signature files, readers that do not look) and
// for folders.
std::string ConditionText(const CFileNode* node) {
  const IFileProperties* p = node->GetProperties();
  if (p == nullptr || IsFolder(*p) || (p->GetValidFields() & FIELD_STATE) == 0) return "";
  return std::string(ConditionName(ConditionOfState(p->GetState())));
}

// True when the file's recorded size was more than its data can be and the
// size shown (and saved) is what can be read.
bool SizeWasCut(const CFileNode* node) {
  const IFileProperties* p = node->GetProperties();
  return p != nullptr && !IsFolder(*p) && (p->GetValidFields() & FIELD_STATE) != 0 &&
         (p->GetState() & ENTRY_SIZE_LIMITED) != 0;
}

// A name known only from a folder's index, with no file record behind it.
bool HasNoRecord(const CFileNode* node) {
  const IFileProperties* p = node->GetProperties();
  return p != nullptr && (p->GetValidFields() & FIELD_STATE) != 0 && (p->GetState() & ENTRY_NO_RECORD) != 0;
}

// One file of a tree as --json prints it; a file found by its signature also
// gives its type and the sector it starts at.
nlohmann::json FileJson(const std::string& path, const CFileNode* node) {
  const IFileProperties* p = node->GetProperties();
  nlohmann::json f = {{"path", path}};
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
  if (const std::string condition = ConditionText(node); !condition.empty()) f["condition"] = condition;
  if (SizeWasCut(node)) f["sizeCut"] = true;
  if (HasNoRecord(node)) f["noRecord"] = true;
  if (auto sig = core::SignatureFileOf(node)) {
    f["type"] = sig->extension;
    f["startSector"] = sig->startSector;
  }
  return f;
}

// The "files" array of --json, printed as the tree is walked, one file a
// line, so that the whole document is never held in memory.
void PrintFilesJson(CFileNode* root) {
  std::cout << "\"files\": [";
  bool first = true;
  WalkInNameOrder(root, [&](const std::string& path, const CFileNode* node) {
    std::cout << (first ? "\n    " : ",\n    ") << FileJson(path, node).dump();
    first = false;
  });
  std::cout << (first ? "]" : "\n  ]");
}

// The tree as a table: size, modification time, condition ("-" when not
// known) and path, folders with a trailing slash; then the count of files
// and their size.
void PrintFilesTable(CFileNode* root, const char* what, std::FILE* out = stdout) {
  size_t files = 0, cut = 0;
  uint64_t bytes = 0;
  WalkInNameOrder(root, [&](const std::string& path, const CFileNode* node) {
    const IFileProperties* p = node->GetProperties();
    bool folder = p && IsFolder(*p);
    std::string when = "-";
    if (p) {
      auto m = Time(*p, FIELD_MODIFIED, &IFileProperties::GetModificationTime);
      if (!m.is_null()) when = m.get<std::string>();
    }
    if (folder) {
      std::fprintf(out, "%12s  %-20s  %-18s  %s/\n", "", when.c_str(), "", ForTerminal(path).c_str());
    } else {
      std::string condition = ConditionText(node);
      if (HasNoRecord(node)) condition += ", no record";
      if (SizeWasCut(node)) {
        condition += condition.empty() ? "size cut" : ", size cut";
        ++cut;
      }
      uint64_t size = p ? p->GetSize() : 0;
      std::fprintf(out, "%12s  %-20s  %-18s  %s\n", FormatSizeText(size).c_str(), when.c_str(),
                   condition.empty() ? "-" : condition.c_str(), ForTerminal(path).c_str());
      ++files;
      bytes += size;
    }
  });
  std::fprintf(out, "%zu %s, %s\n", files, what, FormatSizeText(bytes).c_str());
  if (cut != 0)
    std::fprintf(out,
                 "%zu %s a recorded size larger than its data can be (a damaged entry): \"size cut\" shows, "
                 "counts and saves only what can be read.\n",
                 cut, cut == 1 ? "file has" : "files have");
}

nlohmann::json CandidateJson(const core::DeepScanCandidate& c) {
  return {{"number", c.number},          {"fileSystem", FileSystemTypeName(c.fileSystemType)},
          {"firstSector", c.firstSector}, {"sectors", c.sectors},
          {"score", c.score},             {"chosen", c.chosen}};
}

void PrintCandidatesTable(const std::vector<core::DeepScanCandidate>& candidates) {
  if (candidates.empty()) {
    std::printf("No partition candidates found.\n");
    return;
  }
  std::printf("Partition candidates (* stands for the volume):\n");
  std::printf("  %3s  %-6s %14s %14s %12s  %s\n", "#", "FS", "First sector", "Sectors", "Size", "Score");
  for (const auto& c : candidates) {
    std::printf("%c %3d  %-6s %14llu %14llu %12s  %.3f\n", c.chosen ? '*' : ' ', c.number,
                FileSystemTypeName(c.fileSystemType), static_cast<unsigned long long>(c.firstSector),
                static_cast<unsigned long long>(c.sectors), FormatSizeText(c.sectors * 512).c_str(), c.score);
  }
}

// Said when the deep scan found candidates and none stands for the volume,
// so that what follows (the signature files alone, or nothing) is not taken
// for all there is.
void PrintNoCandidateChosen(size_t candidates) {
  std::printf("None of the %zu partition candidate%s stands for the volume, so only the files found by their signature "
              "are shown.\nTo see the tree of a candidate, give its number: --candidate N (1 to %zu).\n",
              candidates, candidates == 1 ? "" : "s", candidates);
}

// The deep scan's options from the command line; false (the message
// printed) for a --types word that names no type.
bool DeepOptions(const DeepArgs& args, core::DeepScanOptions& options) {
  std::string error;
  if (!args.types.empty() && !core::ParseFileTypes(args.types, options.types, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return false;
  }
  options.signatureOnly = args.signatureOnly;
  return true;
}

// The deep scan of a volume with the progress lines on: the pass, then the
// tree of the candidate asked for. A pass stopped by Ctrl-C still builds
// from what it found, unless `stopAfterCancelledPass`; Ctrl-C during the
// build stops everything. The exit code, kExitOk with a null tree when
// nothing was found.
int DeepScanTree(const core::ChosenVolume& volume, const DeepArgs& args, const core::DeepScanOptions& options,
                 bool stopAfterCancelledPass, FileTreePtr<>& tree, std::vector<core::DeepScanCandidate>& candidates,
                 bool& passCancelled, bool& noCandidateChosen) {
  std::string error;
  ScanProgressLine scanning;
  std::unique_ptr<core::DeepScanPass> pass =
      core::DeepScanPass::Run(volume, options, &scanning, [&] { scanning.Redraw(); }, error);
  scanning.Done();
  if (!pass) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return kExitFailed;
  }
  candidates = pass->Candidates();
  passCancelled = pass->Cancelled();
  // Only the default build falls back to the signature files; a candidate
  // the user names is built as asked.
  noCandidateChosen = args.candidate == 0 && pass->NoCandidateChosen();
  if (passCancelled) {
    if (stopAfterCancelledPass) {
      std::fprintf(stderr, "brontalix-cli: cancelled\n");
      return kExitCancelled;
    }
    std::fprintf(stderr, "brontalix-cli: scan cancelled; building from what it found so far (Ctrl-C again stops)\n");
    g_cancelled.store(false);
  }
  if (args.candidate > 0 && static_cast<size_t>(args.candidate) > candidates.size()) {
    if (candidates.empty())
      std::fprintf(stderr, "brontalix-cli: --candidate %d: the deep scan found no partition candidates\n",
                   args.candidate);
    else
      std::fprintf(stderr, "brontalix-cli: --candidate %d: must be a candidate number from 1 to %zu\n", args.candidate,
                   candidates.size());
    return kExitUsage;
  }
  BuildProgress building;
  const auto built = pass->BuildTree(args.candidate, &building, [&] { building.Redraw(); }, tree, error);
  building.Done();
  switch (built) {
    case core::DeepScanPass::BuildResult::Built:
    case core::DeepScanPass::BuildResult::NothingFound:
      return kExitOk;
    case core::DeepScanPass::BuildResult::Cancelled:
      std::fprintf(stderr, "brontalix-cli: cancelled\n");
      return kExitCancelled;
    case core::DeepScanPass::BuildResult::Failed:
      break;
  }
  std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
  return kExitFailed;
}

}  // namespace

int RunList(const std::vector<std::string>& images, bool images_only, bool json) {
  core::VolumeListing listing;
  std::string error;
  if (!core::ListAllVolumes(images, images_only, listing, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return kExitFailed;
  }
  if (json) {
    std::cout << "{\n  \"volumes\": [";
    int number = 1;
    for (const auto& item : listing.items) {
      std::cout << (number == 1 ? "\n    " : ",\n    ") << VolumeJson(item, number).dump();
      ++number;
    }
    std::cout << (number == 1 ? "],\n" : "\n  ],\n");
    nlohmann::json unopened = nlohmann::json::array();
    for (const auto& disk : listing.unopened) unopened.push_back({{"disk", disk.path}, {"error", disk.reason}});
    std::cout << "  \"unopenedDisks\": " << unopened.dump() << "\n}\n";
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
  }
  // A disk the system refused is no volume of the list, but a user looking
  // for it must learn why it is missing (most often: not run as root).
  for (const auto& disk : listing.unopened)
    std::fprintf(stderr, "brontalix-cli: cannot open disk %s: %s\n", disk.path.c_str(), disk.reason.c_str());
  if (listing.items.empty()) {
    std::printf("No volumes found.\n");
    return kExitOk;
  }
  std::printf("%3s  %-32s %12s  %-9s %12s %14s  %s\n", "#", "Volume", "Capacity", "FS", "Start", "Sectors",
              "Information");
  int number = 1;
  for (const auto& item : listing.items) {
    uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
    // A dynamic volume's kind goes before its member disks.
    const std::string kind = DynamicVolumeKindOf(item);
    const std::string information = kind.empty() ? item.description : kind + ": " + item.description;
    std::printf("%3d  %-32s %12s  %-9s %12llu %14llu  %s\n", number++, ForTerminal(DriveItemName(item)).c_str(),
                FormatSizeText(sectors * 512).c_str(), FileSystemTypeName(item.fileSystemType),
                static_cast<unsigned long long>(core::ItemStartSector(item)), static_cast<unsigned long long>(sectors),
                ForTerminal(information).c_str());
    PrintVolumeNotes(item, "     ");
  }
  return kExitOk;
}

int RunScanCommand(const std::string& volumeArg, const std::vector<std::string>& images, bool json) {
  core::VolumeListing listing;
  core::ChosenVolume volume;
  if (!Resolve(volumeArg, images, listing, volume)) return kExitFailed;
  int rc = kExitOk;
  FileTreePtr<> view = ReadDeletedView(volume, rc);
  if (!view) {
    // A volume that fails to read may be what a note explains.
    PrintVolumeNotes(volume.item, "", stderr);
    return rc;
  }
  CFileNode* volumeRoot = view->FirstChild() ? view->FirstChild() : view.get();

  if (json) {
    std::cout << "{\n  \"volume\": " << VolumeJson(volume.item, NumberOf(volumeArg)).dump() << ",\n  ";
    PrintFilesJson(volumeRoot);
    std::cout << "\n}\n";
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
  }
  std::printf("%s: %s\n", ForTerminal(DriveItemName(volume.item)).c_str(), volume.source.c_str());
  PrintVolumeNotes(volume.item, "");
  PrintFilesTable(volumeRoot, "deleted files");
  return kExitOk;
}

int RunDeepScanCommand(const std::string& volumeArg, const std::vector<std::string>& images, const DeepArgs& deep,
                       bool json) {
  core::DeepScanOptions options;
  if (!DeepOptions(deep, options)) return kExitUsage;
  core::VolumeListing listing;
  core::ChosenVolume volume;
  if (!Resolve(volumeArg, images, listing, volume, deep.wholeDisk)) return kExitFailed;
  FileTreePtr<> tree;
  std::vector<core::DeepScanCandidate> candidates;
  bool passCancelled = false;
  bool noCandidateChosen = false;
  const int rc = DeepScanTree(volume, deep, options, false, tree, candidates, passCancelled, noCandidateChosen);
  if (rc != kExitOk) return rc;
  // A pass stopped by Ctrl-C still shows what it found, and says so by its
  // exit code.
  const int done = passCancelled ? kExitCancelled : kExitOk;
  if (json) {
    std::cout << "{\n  \"volume\": " << VolumeJson(volume.item, NumberOf(volumeArg)).dump() << ",\n  \"candidates\": [";
    bool first = true;
    for (const auto& c : candidates) {
      std::cout << (first ? "\n    " : ",\n    ") << CandidateJson(c).dump();
      first = false;
    }
    std::cout << (first ? "],\n  " : "\n  ],\n  ");
    // Which candidate stands for the volume (null: none), and whether the
    // files below are the signature files alone although candidates were
    // found (give --candidate to build one of them).
    const auto chosen = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.chosen; });
    std::cout << "\"chosenCandidate\": "
              << (chosen != candidates.end() ? nlohmann::json(chosen->number) : nlohmann::json(nullptr)).dump()
              << ",\n  \"noCandidateChosen\": " << (noCandidateChosen ? "true" : "false") << ",\n  ";
    if (tree) {
      PrintFilesJson(tree.get());
    } else {
      std::cout << "\"files\": []";
    }
    std::cout << "\n}\n";
    std::cout.flush();
    return std::cout ? done : kExitFailed;
  }
  std::printf("%s: %s\n", ForTerminal(DriveItemName(volume.item)).c_str(), volume.source.c_str());
  PrintVolumeNotes(volume.item, "");
  PrintCandidatesTable(candidates);
  std::printf("\n");
  if (noCandidateChosen) PrintNoCandidateChosen(candidates.size());
  if (!tree) {
    std::printf("No files found.\n");
    return done;
  }
  PrintFilesTable(tree.get(), "files");
  return done;
}

int RunRecoverCommand(const std::string& volumeArg, const std::vector<std::string>& images,
                      const std::string& destination, const DeepArgs* deep, const RecoverFilter& filter) {
  core::DeepScanOptions options;
  if (deep != nullptr && !DeepOptions(*deep, options)) return kExitUsage;
  if (std::string error; !core::CheckNameMask(filter.nameMask, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return kExitUsage;
  }
  core::VolumeListing listing;
  core::ChosenVolume volume;
  if (!Resolve(volumeArg, images, listing, volume, deep != nullptr && deep->wholeDisk)) return kExitFailed;
  if (core::DestinationOnSourceDevice(volume, destination)) {
    std::fprintf(stderr,
                 "brontalix-cli: '%s' lies on %s, the device being recovered; saving there could overwrite the "
                 "very files being recovered. Choose a folder on another drive.\n",
                 destination.c_str(), volume.source.c_str());
    return kExitFailed;
  }
  // Said before the scan, rather than after it as one failure per file.
  if (const std::string why = DestinationRefusal(destination); !why.empty()) {
    std::fprintf(stderr, "brontalix-cli: cannot save into '%s': %s\n", destination.c_str(), why.c_str());
    return kExitFailed;
  }
  PrintVolumeNotes(volume.item, "");
  FileTreePtr<> tree;
  // The trees to save, each into a folder named after it: the volume's own
  // root for the files scan shows; every top folder of a deep scan (its
  // candidate's tree, or "Raw Files").
  std::vector<CFileNode*> parts;
  if (deep != nullptr) {
    std::vector<core::DeepScanCandidate> candidates;
    bool passCancelled = false;
    bool noCandidateChosen = false;
    const int rc = DeepScanTree(volume, *deep, options, true, tree, candidates, passCancelled, noCandidateChosen);
    if (rc != kExitOk) return rc;
    if (noCandidateChosen) PrintNoCandidateChosen(candidates.size());
    if (!tree) {
      std::printf("No files found.\n");
      return kExitOk;
    }
    for (CFileNode* c = tree->FirstChild(); c; c = c->NextSibling()) parts.push_back(c);
  } else {
    int rc = kExitOk;
    tree = ReadDeletedView(volume, rc);
    if (!tree) return rc;
    parts.push_back(tree->FirstChild() ? tree->FirstChild() : tree.get());
  }
  if (filter.nameMask.empty() && filter.extensions.empty()) {
    core::SelectAllFiles(tree.get());
  } else {
    uint64_t matched = 0;
    std::string error;
    if (!core::SelectMatchingFiles(tree.get(), filter.nameMask, filter.extensions, matched, error)) {
      std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  const core::LeftOutFiles leftOut = core::UntickFilesNotToSave(tree.get(), filter.intactOnly);
  SelectionStats stats;
  tree->GetStats(&stats);
  auto printLeftOut = [&] {
    if (leftOut.noData)
      std::printf("%llu files have no data left on the volume; nothing was written for them\n",
                  static_cast<unsigned long long>(leftOut.noData));
    if (leftOut.notIntact)
      std::printf("%llu deleted files left out by --intact-only (partly or wholly overwritten)\n",
                  static_cast<unsigned long long>(leftOut.notIntact));
  };
  // Nothing is made on the destination until there is something to save.
  if (stats.selectedFiles == 0) {
    std::printf("No files to save; nothing was written to %s\n", ForTerminal(destination).c_str());
    printLeftOut();
    return kExitOk;
  }
  if (!core::MakeDestinationFolders(destination)) {
    const std::string why = DestinationRefusal(destination);
    std::fprintf(stderr, "brontalix-cli: cannot use '%s' as destination: %s\n", destination.c_str(),
                 why.empty() ? "not a folder that can be made" : why.c_str());
    return kExitFailed;
  }

  SaveProgress progress;
  progress.BeginRecovery(stats.selectedFiles, stats.selectedBytes);
  uint64_t toSave = 0;
  bool cancelled = false;
  std::vector<std::string> folders;
  for (CFileNode* part : parts) {
    if (CheckStateOf(part) == CHECK_NONE) continue;
    const core::SaveOutcome outcome =
        core::SaveSelectedFiles(volume, part, destination, &progress, [&] { progress.Redraw(); });
    if (!outcome.started) {
      progress.Done();
      const std::string why = DestinationRefusal(destination);
      std::fprintf(stderr, "brontalix-cli: cannot save into '%s': %s\n", destination.c_str(),
                   why.empty() ? "its folder for the volume could not be made (the log tells why)" : why.c_str());
      return kExitFailed;
    }
    toSave += outcome.toSave;
    if (!outcome.folder.empty()) folders.push_back(outcome.folder);
    if (outcome.cancelled)
      progress.ForgetFileCutShort();
    else
      progress.DropUnsavedFile();
    cancelled = outcome.cancelled || g_cancelled.load();
    if (cancelled) break;
  }
  progress.Done();
  // A file whose target could not even be created never reaches the
  // progress callback; it still failed. After a cancel, only the files begun
  // count.
  const uint64_t failed =
      (cancelled ? progress.Attempted() : std::max(progress.Attempted(), toSave)) - progress.Saved();
  std::string where;
  for (const auto& f : folders) where += (where.empty() ? "" : ", ") + ForTerminal(f);
  if (where.empty()) where = ForTerminal(destination);
  std::printf("%llu files saved (%s) to %s\n", static_cast<unsigned long long>(progress.Saved()),
              FormatSizeText(progress.Bytes()).c_str(), where.c_str());
  printLeftOut();
  if (failed) {
    const std::string log = LogPath();
    std::printf("%llu files could not be saved; the log tells why: %s\n", static_cast<unsigned long long>(failed),
                log.empty() ? "(no log could be written)" : ForTerminal(log).c_str());
  }
  if (cancelled) {
    std::fprintf(stderr, "brontalix-cli: cancelled; the files saved so far stay\n");
    return kExitCancelled;
  }
  return failed ? kExitFailed : kExitOk;
}

nlohmann::json ScanFileJson(const std::string& path, const CFileNode* node) { return FileJson(path, node); }

void PrintScanTable(CFileNode* root, const char* what, std::FILE* out) { PrintFilesTable(root, what, out); }

}  // namespace cli
