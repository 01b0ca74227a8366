/*
 * Turns a chosen volume into a tree a front end can browse and save from. ReadVolumeTree looks up
 * the reader of the volume's file system, runs it on a worker while the caller's pump runs here,
 * and takes ownership of the result. ReadDeletedFiles builds on it: it rebuilds the tree as a
 * deleted-files view, merges same-named folders and can prune folders without files. FilesToSave
 * counts what SaveSelectedFiles sets out to write before SavePartitionTree does the writing, and
 * MakeDestinationFolders prepares the destination path.
 */
#include "core/operations.h"

#include <vector>

#include "common/texts.h"
#include "model/file_system_registry.h"
#include "model/file_properties.h"
#include "model/tree_tidy.h"
#include "platform/file_output.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "search/volume_view.h"

namespace core {
namespace {

// Ids passed to LoadText for the messages of ReadVolumeTree's two early refusals.
constexpr int kTextEncryptedVolume = 387;
constexpr int kTextUnknownFileSystem = 280;

}  // namespace

FileTreePtr<> ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                             std::string& error, ReadFailure* failure) {
  // Local sink, so the rest of the function can set `why` whether or not the caller asked for a
  // reason.
  ReadFailure ignored;
  ReadFailure& why = failure != nullptr ? *failure : ignored;
  why = ReadFailure::kNone;
  error.clear();
  // Tested before the reader lookup, so an encrypted volume reports kEncrypted and never
  // kNoReader.
  if (volume.fileSystemType == FS_BITLOCKER) {
    why = ReadFailure::kEncrypted;
    error = LoadText(kTextEncryptedVolume);
    return nullptr;
  }
  const FileSystemDescriptor* fs = FindFileSystem(volume.fileSystemType);
  if (fs == nullptr || fs->readExistingVolume == nullptr) {
    why = ReadFailure::kNoReader;
    error = LoadText(kTextUnknownFileSystem);
    return nullptr;
  }
  IStorageDev* device = volume.device.get();
  const FileSystemType type = volume.fileSystemType;
  CFileSystemNode* tree = nullptr;
  // `tree` is set on the worker and read only after RunWorkerWithPump has returned.
  RunWorkerWithPump([&] { tree = fs->readExistingVolume(device, type, callback); }, pump);
  // Owned before the cancel check, so a tree handed back by a cancelled read is released on that
  // early return.
  FileTreePtr<> owned(tree);
  const bool cancelled = callback != nullptr && callback->IsCancelled() != 0;
  if (cancelled) {
    why = ReadFailure::kCancelled;
    return nullptr;
  }
  // No return here: the null `owned` still reaches the return below, with the message set.
  if (!owned) {
    why = ReadFailure::kNothingFound;
    error = "no usable file system structures found on the volume";
  }
  // A damaged size field does not make a file larger than the volume.
  LimitImpossibleSizes(owned.get(), device->GetSectorCount());
  return owned;
}

FileTreePtr<> ReadDeletedFiles(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                               std::string& error, EmptyFolders emptyFolders, ReadFailure* failure) {
  FileTreePtr<> tree = ReadVolumeTree(volume, callback, pump, error, failure);
  if (!tree) return nullptr;
  // The view is built from the released tree; a null view is reported as kOutOfMemory.
  FileTreePtr<> view(MakeDeletedFilesView(tree.release()));
  if (!view) {
    error = "out of memory";
    // ReadVolumeTree has already run, so the reason is written here directly, and only when the
    // caller asked for one.
    if (failure != nullptr) *failure = ReadFailure::kOutOfMemory;
    return nullptr;
  }
  // Two deleted folders whose names lost the same first letter are two
  // folders; shown under one name they would look like one.
  MergeSameFolders(view.get());
  // The view's own root holds the volume's root: the volume's folder stays
  // even when nothing is left in it.
  if (emptyFolders == EmptyFolders::kDrop)
    for (CFileNode* volumeRoot = view->FirstChild(); volumeRoot; volumeRoot = volumeRoot->NextSibling())
      DropFoldersWithoutFiles(volumeRoot);
  return view;
}

void DropFoldersWithoutFiles(CFileNode* root) {
  if (root == nullptr) return;
  // Folders in pre-order; walked backwards every folder comes after all of
  // its descendants, so a folder emptied by the drops below it goes too.
  std::vector<CFileNode*> folders;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    for (CFileNode* c = n->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      if (p == nullptr || !IsFolder(*p)) continue;
      folders.push_back(c);
      stack.push_back(c);
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    CFileNode* folder = *it;
    // A folder that still has children stays, as does one without a parent. For root/A/B with B
    // empty, the list is [A, B]; B is dropped first, which leaves A empty, so A goes too.
    if (folder->FirstChild() != nullptr || folder->Parent() == nullptr) continue;
    folder->Parent()->RemoveChild(folder);
    DeleteTree(folder);
  }
}

uint64_t FilesToSave(CFileNode* root) {
  uint64_t n = 0;
  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      // An unticked child is skipped together with everything below it; the check state of `root`
      // itself is never read.
      if (p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
      if (IsFolder(*p))
        folders.push_back(c);
      else if (!HasNoData(*p))
        ++n;
    }
  }
  return n;
}

SaveOutcome SaveSelectedFiles(const ChosenVolume& volume, CFileNode* volumeRoot, const std::string& destination,
                              IFileRecoverCallback* callback, const MessagePump& pump) {
  SaveOutcome outcome;
  outcome.toSave = FilesToSave(volumeRoot);
  // Starts as SAVE_FAILED, so `cancelled` is true only when SavePartitionTree writes
  // SAVE_CANCELLED.
  int result = SAVE_FAILED;
  outcome.started =
      SavePartitionTree(callback, volume.device.get(), volumeRoot, destination, &outcome.folder, &result, pump);
  outcome.cancelled = result == SAVE_CANCELLED;
  return outcome;
}

bool MakeDestinationFolders(const std::string& path) {
  if (platform::IsFolder(path)) return true;
  // The search starts at 1 so that a leading '/' gives no empty parent: "/a/b/c" makes "/a", then
  // "/a/b", then "/a/b/c". Failures on parents are ignored; only the final test counts.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (!platform::IsFolder(parent)) platform::CreateFolder(parent);
  }
  // Also true when CreateFolder fails but the folder exists, for example one made in the meantime.
  return platform::CreateFolder(path) || platform::IsFolder(path);
}

}  // namespace core
