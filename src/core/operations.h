// The operations every front end offers, each one call: read a volume's
// deleted files, save what the user ticked. Long work runs on a worker while
// the front end's pump runs on the calling thread; progress and cancelling
// go through the callback.
#pragma once

#include <cstdint>
#include <string>

#include "core/volumes.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "model/worker.h"

namespace core {

// What becomes of the folders of the deleted-files view that lead to no
// file (deleted folders left empty, or holding only empty files): a browser
// keeps them, a listing of what can be saved drops them.
enum class EmptyFolders { kKeep, kDrop };

// Why ReadVolumeTree or ReadDeletedFiles gave no tree, for a front end that
// words the failure its own way.
enum class ReadFailure { kNone, kCancelled, kEncrypted, kNoReader, kNothingFound, kOutOfMemory };

// Reads the chosen volume with the reader of its file system and cuts the
// tree down to the deleted files and the folders that lead to them, without
// empty files, under a made-up root. Null with a one-line message in `error`
// when the volume's file system has no reader (an encrypted volume, an
// unrecognised one) or nothing usable was found; null with an empty error
// when the callback cancelled. `failure`, when given, says which.
FileTreePtr<> ReadDeletedFiles(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                               std::string& error, EmptyFolders emptyFolders = EmptyFolders::kKeep,
                               ReadFailure* failure = nullptr);

// Unlinks and deletes every folder below `root` (not `root` itself) that
// has no file anywhere below it. Iterative.
void DropFoldersWithoutFiles(CFileNode* root);

// The whole tree of the chosen volume (live and deleted records), as the
// file system's reader gives it; same failures as ReadDeletedFiles.
FileTreePtr<> ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                             std::string& error, ReadFailure* failure = nullptr);

// What a save did.
struct SaveOutcome {
  bool started = false;   // false: the destination could not be used (nothing was written)
  bool cancelled = false;
  std::string folder;     // the folder the volume's files went into; empty when nothing was saved
  uint64_t toSave = 0;    // files selected for saving
};

// The files a save of `root` sets out to write: every selected file reached
// through selected folders, except those whose data is gone (a save passes
// them over).
uint64_t FilesToSave(CFileNode* root);

// Saves every selected file below `volumeRoot` (a volume's root of a tree
// ReadDeletedFiles gave) into a new folder named after it under
// `destination`, through `callback`; that folder is made when the first
// file is saved. The destination must be a folder; the caller checks
// DestinationOnSourceDevice first.
SaveOutcome SaveSelectedFiles(const ChosenVolume& volume, CFileNode* volumeRoot, const std::string& destination,
                              IFileRecoverCallback* callback, const MessagePump& pump);

// Like mkdir -p: the destination and any missing parents. False when it is
// not a folder afterwards.
bool MakeDestinationFolders(const std::string& path);

}  // namespace core
