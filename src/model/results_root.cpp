/*
 * Makes the "Root" folder node shown above found files and can hang one partition's tree beneath
 * it. The wrapper copies the partition root's location and file-system type so that it reports
 * like the partition.
 */
#include "model/results_root.h"

#include <exception>
#include <memory>

#include "common/bytes.h"
#include "common/text.h"
#include "common/texts.h"
#include "diag/log.h"
#include "model/file_properties.h"

namespace {

constexpr int kRootTextId = 209;  // "Root"

}  // namespace

CFileSystemNode* BuildRootFileNode() {
  try {
    auto properties = std::make_unique<CMyFileProperties>();
    properties->SetName(text::ToUtf16(LoadText(kRootTextId)));
    properties->SetAttributes(ATTR_DIRECTORY);
    properties->SetValidFields(0);  // so filters by name, size or date never match it
    auto* root = new CFileSystemNode(properties.get());
    // Released only once the node exists, so if the allocation throws, the unique_ptr still frees
    // the properties.
    properties.release();
    return root;
  } catch (const std::exception&) {
    LogTextA(LOG_INFO, "BuildRootFileNode() == null");
    return nullptr;
  }
}

CFileSystemNode* WrapPartitionTree(CFileSystemNode* partitionRoot) {
  if (partitionRoot == nullptr) return nullptr;
  CFileSystemNode* root = BuildRootFileNode();
  // partitionRoot has not been attached yet, so the caller still owns it.
  if (root == nullptr) return nullptr;
  PartitionBlock block{};
  root->GetPartitionBlock(&block);
  bytes::PutLe32(block.data() + 4, 2);
  root->SetPartitionBlock(block);
  uint64_t base = 0;
  int perCluster = 0;
  partitionRoot->GetLocation(&base, &perCluster);
  root->SetLocation(base, perCluster);
  root->SetFileSystemType(partitionRoot->GetFileSystemType());
  root->AddChild(partitionRoot);
  // Runs after AddChild, so the counters include the partition's nodes.
  root->RecountStats();
  return root;
}
