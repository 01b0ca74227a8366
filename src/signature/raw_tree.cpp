/*
 * Builds the "Raw Files" tree from hits walked in sector order. The root gets one folder per shown
 * file type. Each file is named FILE, a per-type counter and the type's extension, and carries one
 * run starting at its start sector. Once a type's files exceed kGroupSize, they are split into
 * numbered range subfolders. The last range subfolder is named for a full group, and
 * FinishSubfolders corrects its name after the walk.
 */
#include "signature/raw_tree.h"

#include <algorithm>

#include "common/file_system_type.h"
#include "common/format.h"
#include "common/text.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "model/partition_info.h"
#include "signature/raw_result_set.h"

namespace signature {
namespace {

constexpr int kRawFilesTextId = 1502;
constexpr int kDisposingTextId = 1501;

bool Contains(const std::vector<int>& list, int code) { return std::find(list.begin(), list.end(), code) != list.end(); }

// Example: Range(1, 100) gives "1-100".
std::u16string Range(int first, int last) { return text::ToUtf16(StrPrintf("%d-%d", first, last)); }

}  // namespace

// The sector count is rounded up. Example: size 1000 gives 1 + 1 = 2 sectors from the hit's start.
std::unique_ptr<CRAWFileProperties> CRAWFileProperties::MakeFile(const CRawFileInfo& hit, std::u16string_view name) {
  auto p = std::make_unique<CRAWFileProperties>();
  p->Rename(name);
  p->SetSize(hit.size);
  p->SetAttributes(ATTR_ARCHIVE);
  const uint64_t sectors = hit.size / 512 + (hit.size % 512 != 0 ? 1 : 0);
  p->runs_.AddRun({static_cast<int64_t>(hit.startSector), sectors});
  return p;
}

// A folder carries a single zero-length run at kHoleStart rather than a sector range.
std::unique_ptr<CRAWFileProperties> CRAWFileProperties::MakeFolder(std::u16string_view name) {
  auto p = std::make_unique<CRAWFileProperties>();
  p->Rename(name);
  p->SetAttributes(ATTR_DIRECTORY);
  p->SetState(ENTRY_TYPE_FOLDER);
  p->runs_.AddRun({kHoleStart, 0});
  return p;
}

CFileSystemNode* RawTreeBuilder::Build(IIterator& hits, const std::vector<int>& selectedTypes, IIsClusterUsed* used,
                                       IDIRBuildCallback* callback, const std::vector<int>* includeTypes,
                                       const std::vector<int>* excludeTypes) {
  // Resetting both arrays lets a reused builder number each type from 1 again.
  counters_.fill(0);
  folders_.fill(nullptr);

  // Falls back to a fixed name when there is no callback or the text is empty.
  std::string rootName = callback != nullptr ? callback->LoadText(kRawFilesTextId) : std::string();
  if (rootName.empty()) rootName = "Raw Files";
  auto rootProps = CRAWFileProperties::MakeFolder(text::ToUtf16(rootName));
  root_ = new CFileSystemNode(rootProps.release());
  root_->SetFileSystemType(FS_RAW);
  root_->SetLocation(0, 1);

  // Hit start sectors are device sectors: start sector s is "cluster" s.
  auto shown = [&](const CRawFileInfo& hit) {
    // The bounds check keeps the type usable as an index into folders_ and counters_. A size of 0
    // or a start on a used cluster hides the hit.
    if (hit.typeCode <= 0 || hit.typeCode >= kTypeCodeSlots || !Contains(selectedTypes, hit.typeCode)) return false;
    if (includeTypes != nullptr && !Contains(*includeTypes, hit.typeCode)) return false;
    if (excludeTypes != nullptr && Contains(*excludeTypes, hit.typeCode)) return false;
    return hit.size != 0 && (used == nullptr || !used->IsClusterUsed(hit.startSector));
  };

  // This total counts every hit not on a used cluster, including ones the type filters later drop,
  // so fewer steps than counted may be taken.
  if (callback != nullptr) {
    int64_t count = 0;
    for (hits.First(); !hits.IsDone(); hits.Next())
      if (used == nullptr || !used->IsClusterUsed(hits.CurrentItem()->startSector)) ++count;
    std::string caption = callback->LoadText(kDisposingTextId);
    callback->BeginStep(caption.empty() ? "Dispose RAW files..." : caption, count);
  }
  for (hits.First(); !hits.IsDone(); hits.Next()) {
    if (callback != nullptr) callback->Poll();
    const CRawFileInfo& hit = *hits.CurrentItem();
    if (!shown(hit)) continue;
    AddFile(hit);
    // A -1 from StepForward stops the walk; the files added so far are kept, and their range
    // folders are still renamed.
    if (callback != nullptr && callback->StepForward(1) == -1) break;
  }
  FinishSubfolders();
  if (callback != nullptr) callback->Finish();
  CFileSystemNode* root = root_;
  // Clearing root_ leaves the builder holding no pointer into the returned tree.
  root_ = nullptr;
  return root;
}

// Names the folder by the type's description, or by its extension when there is none. It replaces
// any earlier entry in folders_.
CFileNode* RawTreeBuilder::MakeTypeFolder(int type) {
  const FileTypeCatalogue& catalogue = FileTypeCatalogue::Get();
  std::string name = catalogue.Description(type);
  if (name.empty()) name = catalogue.Extension(type);
  auto* folder = new CFileNode(CRAWFileProperties::MakeFolder(text::ToUtf16(name)).release());
  root_->AddChild(folder);
  folders_[static_cast<size_t>(type)] = folder;
  return folder;
}

// With G as kGroupSize: files 1 to G go straight into the type folder. At file G, that folder is
// renamed "1-G" and moved under a fresh type folder. From file G+1 on, each file goes into the
// newest range folder.
void RawTreeBuilder::AddFile(const CRawFileInfo& hit) {
  const auto t = static_cast<size_t>(hit.typeCode);
  CFileNode* folder = folders_[t] != nullptr ? folders_[t] : MakeTypeFolder(hit.typeCode);
  const int n = ++counters_[t];
  const std::string extension = FileTypeCatalogue::Get().Extension(hit.typeCode);
  auto* file = new CFileNode(CRAWFileProperties::MakeFile(hit, text::ToUtf16(StrPrintf("FILE%03d.%s", n, extension.c_str()))).release());
  // A range folder opens at files G+1, 2G+1 and so on. It is named for a full group until
  // FinishSubfolders fixes the last one.
  if (n > kGroupSize && (n - 1) % kGroupSize == 0)
    folder->AddChild(new CFileNode(CRAWFileProperties::MakeFolder(Range(n, n + kGroupSize - 1)).release()));
  if (n > kGroupSize) {
    folder->LastAddedChild()->AddChild(file);
  } else {
    folder->AddChild(file);
  }
  if (n == kGroupSize) {
    // The first group moves into a subfolder of its own, under a new type
    // folder, once it is full.
    root_->RemoveChild(folder);
    static_cast<CRAWFileProperties*>(folder->GetProperties())->Rename(Range(1, kGroupSize));
    // MakeTypeFolder overwrites folders_ for this type, so later files land under the fresh
    // folder.
    CFileNode* fresh = MakeTypeFolder(hit.typeCode);
    fresh->AddChild(folder);
  }
}

// Only types past G have range folders to fix. Example: n = 2G+5 renames the last one to
// "2G+1-2G+5"; n = 2G gives "G+1-2G", which is unchanged.
void RawTreeBuilder::FinishSubfolders() {
  for (size_t t = 0; t < counters_.size(); ++t) {
    const int n = counters_[t];
    if (n <= kGroupSize || folders_[t] == nullptr) continue;
    CFileNode* current = folders_[t]->LastAddedChild();
    if (current == nullptr) continue;
    static_cast<CRAWFileProperties*>(current->GetProperties())->Rename(Range((n - 1) / kGroupSize * kGroupSize + 1, n));
  }
}

}  // namespace signature
