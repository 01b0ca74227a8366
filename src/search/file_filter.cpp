#include "search/file_filter.h"

#include <cstddef>
#include <vector>

namespace {

// The state bits a state filter can ask for.
constexpr uint32_t kFilterableStates = 0x1 | 0x2 | 0x4;
// The attribute bits an attribute filter can ask for.
constexpr uint32_t kFilterableAttributes = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x400 | 0x800;

// The made-up root of a filtered tree is a folder that answers like the type
// folders of the signature results: name, size, attributes and state.
CMyFileProperties* MakeRootRecord(const IFileProperties* sourceRecord) {
  auto* record = new CMyFileProperties();
  if (sourceRecord != nullptr) record->SetName(NameOf(*sourceRecord));
  record->SetAttributes(ATTR_DIRECTORY);
  record->SetValidFields(FIELDS_SIGNATURE);
  return record;
}

// The node that stands for `node` in the new tree. A file-system node inside
// the tree keeps its own location: the run lists below it count their
// clusters from there, and without it their files would be read from the
// wrong sectors.
CFileNode* MakeCopyNode(CFileNode* node) {
  auto* fileSystem = dynamic_cast<CFileSystemNode*>(node);
  if (fileSystem == nullptr) return new CFileNode(node->GetProperties());
  auto* copy = new CFileSystemNode(node->GetProperties());
  uint64_t baseSector = 0;
  int sectorsPerCluster = 0;
  fileSystem->GetLocation(&baseSector, &sectorsPerCluster);
  copy->SetLocation(baseSector, sectorsPerCluster);
  copy->SetFileSystemType(fileSystem->GetFileSystemType());
  PartitionBlock block{};
  fileSystem->GetPartitionBlock(&block);
  copy->SetPartitionBlock(block);
  copy->SetDisplayName(fileSystem->GetDisplayName());
  return copy;
}

}  // namespace

bool CFileStateFilter::Accept(const IFileProperties& record) const {
  if ((record.GetValidFields() & FIELD_STATE) == 0) return false;
  if (wantedBits_ == kFilterEverything) return true;
  return (record.GetState() & static_cast<uint32_t>(wantedBits_) & kFilterableStates) != 0;
}

bool CFileAttributeFilter::Accept(const IFileProperties& record) const {
  if ((record.GetValidFields() & FIELD_ATTRIBUTES) == 0) return false;
  if (wantedBits_ == kFilterEverything) return true;
  return (record.GetAttributes() & static_cast<uint32_t>(wantedBits_) & kFilterableAttributes) != 0;
}

CFileSystemNode* CopyFilteredTree(CFileSystemNode* source, const IFileFilter& filter) {
  if (source == nullptr) return nullptr;

  auto* root = new CFileSystemNode(MakeRootRecord(source->GetProperties()));
  PartitionBlock block{};
  block[4] = 2;  // second 32-bit word, little-endian: the block of a wrapped partition tree
  root->SetPartitionBlock(block);
  root->SetDisplayName(source->GetDisplayName());

  // Depth-first over the source with an explicit stack, so that a deep tree
  // cannot exhaust the call stack. Each frame copies one source folder into
  // its new node; the new node hangs under its parent only once something
  // below it was kept.
  struct Frame {
    CFileNode* source;
    CFileNode* copy;
    CFileNode* nextChild;
    bool kept;
  };
  std::vector<Frame> stack;
  stack.push_back({source, root, source->FirstChild(), false});
  // Every source node in pre-order (parents before their children), deleted
  // once the walk is done.
  std::vector<CFileNode*> visited{source};

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.nextChild == nullptr) {
      Frame done = frame;
      stack.pop_back();
      if (stack.empty()) break;  // the root: it is kept whatever was found
      Frame& parent = stack.back();
      if (done.kept) {
        if (done.copy->IsFileSystemNode()) static_cast<CFileSystemNode*>(done.copy)->RecountStats();
        parent.copy->AddChild(done.copy);
        parent.kept = true;
      } else {
        delete done.copy;
        delete done.source->GetProperties();
      }
      continue;
    }

    CFileNode* child = frame.nextChild;
    frame.nextChild = child->NextSibling();
    visited.push_back(child);
    IFileProperties* record = child->GetProperties();
    if (child->FirstChild() != nullptr) {
      // `frame` may dangle once the stack grows.
      stack.push_back({child, MakeCopyNode(child), child->FirstChild(), false});
    } else if (record != nullptr && !IsFolder(*record) && filter.Accept(*record)) {
      frame.copy->AddChild(new CFileNode(record));
      frame.kept = true;
    } else {
      delete record;
    }
  }

  uint64_t baseSector = 0;
  int sectorsPerCluster = 0;
  source->GetLocation(&baseSector, &sectorsPerCluster);
  root->SetLocation(baseSector, sectorsPerCluster);
  root->SetFileSystemType(source->GetFileSystemType());
  // Folders that lost some of their files take the state of what is left,
  // and the counters describe the new tree rather than the old one.
  RepairCheckStates(root);
  root->RecountStats();

  // Parents go before their children, so no node is unlinked from a parent
  // that still lists it: deleting is linear however wide a folder is.
  delete source->GetProperties();
  for (CFileNode* node : visited) delete node;
  return root;
}
