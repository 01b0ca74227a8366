#include "model/tree_tidy.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/saturating.h"
#include "model/cluster_file_properties.h"
#include "model/data_run_list.h"
#include "model/file_properties.h"

namespace {

constexpr uint64_t kSectorBytes = 512;
// Enough to tell apart the copies a damaged volume really shows; a folder
// with more same-named siblings than this keeps the rest as they are.
constexpr int kMaxNameSuffix = 9999;

uint64_t TimeOf(const IFileProperties& p, uint32_t field, uint64_t* (IFileProperties::*get)(uint64_t*) const) {
  if ((p.GetValidFields() & field) == 0) return 0;
  uint64_t t = 0;
  (p.*get)(&t);
  return t;
}

bool SameRuns(const IFileProperties& a, const IFileProperties& b) {
  const IDataRunList* ra = a.GetDataRunList();
  const IDataRunList* rb = b.GetDataRunList();
  if (ra == nullptr || rb == nullptr) return ra == rb;
  // Resident data lies in its own record, so two copies of one record never
  // agree on where; their name, size and times said enough.
  if (ra->IsResident() || rb->IsResident()) return ra->IsResident() && rb->IsResident();
  const auto x = ra->Runs();
  const auto y = rb->Runs();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i].start != y[i].start || x[i].length != y[i].length) return false;
  return true;
}

// Where a folder's own data starts: the entry's first cluster on FAT and
// exFAT (a folder there has no runs of its own), the first run elsewhere;
// -1 when it has none.
int64_t FirstCluster(const IFileProperties& p) {
  if (const auto* c = dynamic_cast<const CClusterFileProperties*>(&p)) return c->GetFirstCluster();
  const IDataRunList* r = p.GetDataRunList();
  if (r == nullptr || r->IsResident() || r->Runs().empty()) return -1;
  return r->Runs().front().start;
}

bool SameFile(const IFileProperties& a, const IFileProperties& b) {
  return a.GetSize() == b.GetSize() && a.GetAttributes() == b.GetAttributes() &&
         TimeOf(a, FIELD_CREATED, &IFileProperties::GetCreationTime) ==
             TimeOf(b, FIELD_CREATED, &IFileProperties::GetCreationTime) &&
         TimeOf(a, FIELD_MODIFIED, &IFileProperties::GetModificationTime) ==
             TimeOf(b, FIELD_MODIFIED, &IFileProperties::GetModificationTime) &&
         SameRuns(a, b);
}

bool SameFolder(const IFileProperties& a, const IFileProperties& b) {
  const uint16_t sa = (a.GetValidFields() & FIELD_STATE) != 0 ? a.GetState() : 0;
  const uint16_t sb = (b.GetValidFields() & FIELD_STATE) != 0 ? b.GetState() : 0;
  // A group of one lost parent's files or of one file type is its own
  // folder, whatever it is called.
  if (((sa | sb) & (ENTRY_ORPHAN | ENTRY_TYPE_FOLDER)) != 0) return false;
  const bool holderA = (sa & ENTRY_PLACEHOLDER) != 0, holderB = (sb & ENTRY_PLACEHOLDER) != 0;
  if (holderA || holderB) return holderA && holderB;
  const uint64_t created = TimeOf(a, FIELD_CREATED, &IFileProperties::GetCreationTime);
  // Without a creation time nothing says the two are one folder.
  return created != 0 && created == TimeOf(b, FIELD_CREATED, &IFileProperties::GetCreationTime) &&
         FirstCluster(a) == FirstCluster(b);
}

// Moves every child of `from` to the end of `into`'s children, in order.
void MoveChildren(CFileNode* from, CFileNode* into) {
  while (CFileNode* c = from->FirstChild()) into->AppendChild(c);
}

}  // namespace

uint64_t MergeSameFolders(CFileNode* root) {
  if (root == nullptr) return 0;
  uint64_t removed = 0;
  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    std::vector<CFileNode*> children;
    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling()) children.push_back(c);

    // The nodes kept so far under each name; later ones merge into them or
    // join them as a further distinct node.
    std::map<std::u16string, std::vector<CFileNode*>> byName;
    std::vector<CFileNode*> renamed;
    for (CFileNode* c : children) {
      IFileProperties* p = c->GetProperties();
      if (p == nullptr) continue;
      std::vector<CFileNode*>& kept = byName[std::u16string(NameOf(*p))];
      const bool folderNode = IsFolder(*p);
      CFileNode* same = nullptr;
      for (CFileNode* k : kept) {
        const IFileProperties& q = *k->GetProperties();
        if (IsFolder(q) != folderNode) continue;
        if (folderNode ? SameFolder(q, *p)
                       : (c->FirstChild() == nullptr && k->FirstChild() == nullptr && SameFile(q, *p))) {
          same = k;
          break;
        }
      }
      if (same == nullptr) {
        if (folderNode && !kept.empty()) renamed.push_back(c);
        kept.push_back(c);
        continue;
      }
      // A copy of a record that was selected keeps that choice on the node
      // that stays.
      if (p->GetCheckState() > same->GetProperties()->GetCheckState())
        same->GetProperties()->SetCheckState(p->GetCheckState());
      MoveChildren(c, same);
      folder->RemoveChild(c);
      DeleteTree(c);
      ++removed;
    }

    // Distinct folders of one name: the first keeps it, the others are
    // numbered from 2 with a number no sibling uses yet.
    for (CFileNode* c : renamed) {
      auto* p = dynamic_cast<CStoredFileProperties*>(c->GetProperties());
      if (p == nullptr) continue;
      const std::u16string base(p->Name());
      for (int n = 2; n <= kMaxNameSuffix; ++n) {
        std::string suffix = " (" + std::to_string(n) + ")";
        std::u16string name = base + std::u16string(suffix.begin(), suffix.end());
        if (byName.contains(name)) continue;
        p->Rename(name);
        byName[name].push_back(c);
        break;
      }
    }

    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling())
      if (c->FirstChild() != nullptr) folders.push_back(c);
  }
  return removed;
}

uint64_t LimitImpossibleSizes(CFileNode* root, uint64_t volumeEndSector) {
  if (root == nullptr) return 0;
  uint64_t cut = 0;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    for (CFileNode* c = n->FirstChild(); c; c = c->NextSibling()) {
      if (c->FirstChild() != nullptr) stack.push_back(c);
      auto* p = dynamic_cast<CStoredFileProperties*>(c->GetProperties());
      if (p == nullptr || IsFolder(*p) || (p->GetValidFields() & FIELD_SIZE) == 0) continue;
      const IDataRunList* runs = p->GetDataRunList();
      // No runs: nothing is read whatever the size says (the save knows it
      // has no data); resident data is as long as its record holds.
      if (runs == nullptr || runs->IsResident() || runs->Runs().empty()) continue;
      uint64_t base = 0;
      int perCluster = 0;
      if (!c->GetLocation(&base, &perCluster) || perCluster <= 0) continue;
      const uint64_t clusterBytes = static_cast<uint64_t>(perCluster) * kSectorBytes;
      const uint64_t clusters =
          volumeEndSector > base ? (volumeEndSector - base) / static_cast<uint64_t>(perCluster) : 0;

      // Runs in order, as the save reads them: the first run that leaves
      // the volume ends what can be read. The clusters a file holds on disk
      // cannot outnumber the volume's (runs listed again and again are a
      // damaged record), unless it is compressed, whose clusters unpack to
      // more. Holes hold nothing on disk: a sparse file may well be larger
      // than its volume, and is bounded by its runs alone.
      const bool compressed = (p->GetAttributes() & ATTR_COMPRESSED) != 0;
      uint64_t reachClusters = 0;
      uint64_t held = 0;  // clusters on disk so far
      for (const DataRun& r : runs->Runs()) {
        if (r.IsHole()) {
          reachClusters = SaturatingAdd(reachClusters, r.length);
          continue;
        }
        const uint64_t start = static_cast<uint64_t>(r.start);
        uint64_t inside = start >= clusters ? 0 : std::min(r.length, clusters - start);
        if (!compressed) inside = std::min(inside, clusters - std::min(held, clusters));
        held = SaturatingAdd(held, inside);
        reachClusters = SaturatingAdd(reachClusters, inside);
        if (inside < r.length) break;
      }
      const uint64_t limit = SaturatingMul(reachClusters, clusterBytes);
      if (p->GetSize() <= limit) continue;
      p->SetSize(limit);
      p->AddState(ENTRY_SIZE_LIMITED);
      ++cut;
    }
  }
  return cut;
}
