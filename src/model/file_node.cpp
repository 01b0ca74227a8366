#include "model/file_node.h"

#include <limits>
#include <vector>

// ---- CFileNode ------------------------------------------------------------

CFileNode::CFileNode(IFileProperties* properties, void* scannerData) : properties_(properties) {
  if (scannerData != nullptr) EnsureLinks().scannerData = scannerData;
}

CFileNode::~CFileNode() {
  // Leave no dangling pointers behind in the nodes that stay.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  for (CFileNode* c = FirstChild(); c != nullptr; c = c->nextSibling_) c->parent_ = nullptr;
  delete links_;
}

CFileNode::Links& CFileNode::EnsureLinks() {
  if (links_ == nullptr) links_ = new Links;
  return *links_;
}

void CFileNode::SetScannerData(void* data) {
  if (data == nullptr && links_ == nullptr) return;
  EnsureLinks().scannerData = data;
}

bool CFileNode::GetLocation(uint64_t* baseSector, int* sectorsPerCluster) const {
  for (const CFileNode* p = parent_; p != nullptr; p = p->parent_) {
    if (p->IsFileSystemNode()) return p->GetLocation(baseSector, sectorsPerCluster);
  }
  if (baseSector != nullptr) *baseSector = 0;
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = 0;
  return false;
}

FileSystemType CFileNode::GetFileSystemType() const {
  // This node is not a file-system node (CFileSystemNode answers for itself),
  // so the search starts at the parent.
  for (const CFileNode* p = parent_; p != nullptr; p = p->parent_) {
    if (p->IsFileSystemNode()) return p->GetFileSystemType();
  }
  return FS_UNKNOWN;
}

bool CFileNode::AddChild(CFileNode* node) {
  if (node == nullptr || node == this) return false;
  Links& links = EnsureLinks();
  if (node->parent_ != nullptr) node->parent_->RemoveChild(node);
  node->parent_ = this;
  node->nextSibling_ = links.firstChild;
  links.firstChild = node;
  links.lastAdded = node;
  return true;
}

bool CFileNode::AppendChild(CFileNode* node) {
  if (node == nullptr || node == this) return false;
  Links& links = EnsureLinks();
  if (node->parent_ != nullptr) node->parent_->RemoveChild(node);
  node->parent_ = this;
  node->nextSibling_ = nullptr;
  if (links.firstChild == nullptr) {
    links.firstChild = node;
  } else {
    CFileNode* last = links.firstChild;
    while (last->nextSibling_ != nullptr) last = last->nextSibling_;
    last->nextSibling_ = node;
  }
  links.lastAdded = node;
  return true;
}

bool CFileNode::RemoveChild(CFileNode* node) {
  // A child means the link block exists.
  if (node == nullptr || node->parent_ != this || links_ == nullptr) return false;
  CFileNode*& first = links_->firstChild;
  CFileNode*& lastAdded = links_->lastAdded;
  CFileNode* prev = nullptr;
  CFileNode* c = first;
  while (c != nullptr && c != node) {
    prev = c;
    c = c->nextSibling_;
  }
  if (c == nullptr) return false;
  if (prev == nullptr) {
    first = node->nextSibling_;
  } else {
    prev->nextSibling_ = node->nextSibling_;
  }
  if (lastAdded == node) {
    // The sibling before it takes the role; a first child has none, so the
    // new first child does (null once the folder is empty).
    lastAdded = prev != nullptr ? prev : first;
  }
  node->parent_ = nullptr;
  node->nextSibling_ = nullptr;
  return true;
}

// ---- tree helpers -------------------------------------------------------

void DeleteTree(CFileNode* root) {
  if (root == nullptr) return;
  if (root->parent_ != nullptr) root->parent_->RemoveChild(root);
  std::vector<CFileNode*> pending{root};
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    // Detach the children first, so deleting the node walks no sibling list.
    for (CFileNode* c = n->FirstChild(); c != nullptr;) {
      CFileNode* next = c->nextSibling_;
      c->parent_ = nullptr;
      c->nextSibling_ = nullptr;
      pending.push_back(c);
      c = next;
    }
    if (n->links_ != nullptr) {
      n->links_->firstChild = nullptr;
      n->links_->lastAdded = nullptr;
    }
    delete n->properties_;
    n->properties_ = nullptr;
    delete n;
  }
}

uint8_t CheckStateOf(const CFileNode* node) {
  if (node == nullptr || node->GetProperties() == nullptr) return CHECK_NONE;
  return node->GetProperties()->GetCheckState();
}

uint8_t CheckStateFromChildren(const CFileNode* folder) {
  if (folder == nullptr) return CHECK_NONE;
  const CFileNode* c = folder->FirstChild();
  if (c == nullptr) return CheckStateOf(folder);
  bool all = true, some = false;
  for (; c != nullptr; c = c->NextSibling()) {
    uint8_t s = CheckStateOf(c);
    if (s == CHECK_SELECTED) {
      some = true;
    } else {
      all = false;
      if (s == CHECK_PARTLY) some = true;
    }
  }
  if (all) return CHECK_SELECTED;
  return some ? CHECK_PARTLY : CHECK_NONE;
}

void RepairCheckStates(CFileNode* folder) {
  if (folder == nullptr) return;
  // Breadth-first order puts every node before its descendants; walking it
  // backwards settles the deepest folders first.
  std::vector<CFileNode*> order{folder};
  for (size_t i = 0; i < order.size(); ++i) {
    for (CFileNode* c = order[i]->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (c->FirstChild() != nullptr) order.push_back(c);
    }
  }
  for (size_t i = order.size(); i-- > 0;) {
    CFileNode* n = order[i];
    if (n->FirstChild() != nullptr && n->GetProperties() != nullptr) {
      n->GetProperties()->SetCheckState(CheckStateFromChildren(n));
    }
  }
}

namespace {

// Adds one record to counters; `selected` says whether it counts as selected.
void CountRecord(const IFileProperties& p, bool selected, SelectionStats& s) {
  if (IsFolder(p)) return;
  uint64_t size = p.GetSize();
  uint16_t attributes = p.GetAttributes();
  s.files++;
  s.bytes += size;
  if (selected) {
    s.selectedFiles++;
    s.selectedBytes += size;
  }
  if (attributes & ATTR_COMPRESSED) {
    s.compressedFiles++;
    if (selected) s.selectedCompressedFiles++;
  }
  if (attributes & ATTR_ENCRYPTED) {
    s.encryptedFiles++;
    if (selected) s.selectedEncryptedFiles++;
  }
}

// selected := selected - before + after, never below zero (a counter that was
// never recounted must not wrap round).
template <typename T>
void Adjust(T& selected, T before, T after) {
  T base = selected + after;
  if (base < selected) base = std::numeric_limits<T>::max();  // stale counters; saturate rather than wrap
  selected = base >= before ? static_cast<T>(base - before) : T{0};
}

// Corrects the selected counters after a subtree changed: `delta` holds the
// subtree's totals and what of it was selected before; `selectedNow` whether
// all of it is selected now.
void ApplyDelta(SelectionStats& s, const SelectionStats& delta, bool selectedNow) {
  Adjust(s.selectedFiles, delta.selectedFiles, selectedNow ? delta.files : 0u);
  Adjust(s.selectedBytes, delta.selectedBytes, selectedNow ? delta.bytes : uint64_t{0});
  Adjust(s.selectedCompressedFiles, delta.selectedCompressedFiles, selectedNow ? delta.compressedFiles : 0u);
  Adjust(s.selectedEncryptedFiles, delta.selectedEncryptedFiles, selectedNow ? delta.encryptedFiles : 0u);
}

void ApplyDeltaTo(CFileNode* node, const SelectionStats& delta, bool selectedNow) {
  if (!node->IsFileSystemNode()) return;
  if (auto* fs = dynamic_cast<CFileSystemNode*>(node)) ApplyDelta(fs->Stats(), delta, selectedNow);
}

}  // namespace

SelectionStats CountSelection(const CFileNode* root) {
  SelectionStats s;
  if (root == nullptr) return s;
  std::vector<const CFileNode*> pending{root};
  while (!pending.empty()) {
    const CFileNode* n = pending.back();
    pending.pop_back();
    if (const IFileProperties* p = n->GetProperties()) CountRecord(*p, p->GetCheckState() == CHECK_SELECTED, s);
    for (const CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) pending.push_back(c);
  }
  return s;
}

// ---- CFileSystemNode ------------------------------------------------------

CFileSystemNode::CFileSystemNode(IFileProperties* properties, void* scannerData) : CFileNode(properties, scannerData) {}

CFileSystemNode::~CFileSystemNode() = default;

bool CFileSystemNode::GetLocation(uint64_t* baseSector, int* sectorsPerCluster) const {
  if (baseSector != nullptr) *baseSector = baseSector_;
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = static_cast<int>(sectorsPerCluster_);
  return true;
}

void CFileSystemNode::SetLocation(uint64_t baseSector, int sectorsPerCluster) {
  baseSector_ = baseSector;
  sectorsPerCluster_ = sectorsPerCluster > 0 ? static_cast<uint32_t>(sectorsPerCluster) : 0;
}

int CFileSystemNode::SetCheckState(CFileNode* node, bool onlyThisNode, int state) {
  if (node == nullptr) return 1;
  uint8_t current = CheckStateOf(node);
  uint8_t target;
  if (state == CHECK_NONE || state == CHECK_SELECTED) {
    target = static_cast<uint8_t>(state);
  } else {
    target = current == CHECK_SELECTED ? CHECK_NONE : CHECK_SELECTED;
  }

  if (onlyThisNode) {
    if (IFileProperties* p = node->GetProperties()) p->SetCheckState(target);
    return 1;
  }

  // The whole subtree, breadth first: count what it holds and what of it was
  // selected, then give every record the new state.
  SelectionStats delta;
  std::vector<CFileNode*> order{node};
  for (size_t i = 0; i < order.size(); ++i) {
    CFileNode* n = order[i];
    if (IFileProperties* p = n->GetProperties()) {
      CountRecord(*p, p->GetCheckState() == CHECK_SELECTED, delta);
      p->SetCheckState(target);
    }
    for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) order.push_back(c);
  }

  // The selected counters become: before − previously selected + (all of
  // the subtree when it is selected now). This holds for a toggle and for a
  // forced state alike, also when the node was partly selected before.
  bool selectedNow = target == CHECK_SELECTED;
  ApplyDeltaTo(node, delta, selectedNow);
  for (CFileNode* a = node->Parent(); a != nullptr; a = a->Parent()) {
    if (IFileProperties* p = a->GetProperties()) p->SetCheckState(CheckStateFromChildren(a));
    ApplyDeltaTo(a, delta, selectedNow);
  }
  return 1;
}

int CFileSystemNode::SetAuxFlag(CFileNode* node, uint8_t value) {
  if (node == nullptr || node->GetProperties() == nullptr) return 0;
  return node->GetProperties()->SetAuxFlag(value);
}

int CFileSystemNode::GetStats(SelectionStats* out) const {
  if (out != nullptr) *out = stats_;
  return 1;
}

int CFileSystemNode::RecountStats() {
  stats_ = CountSelection(this);
  return 1;
}

void CFileSystemNode::SetDisplayName(std::u16string_view name) {
  if (name.size() > kMaxDisplayName) name = name.substr(0, kMaxDisplayName);
  displayName_.assign(name);
}
