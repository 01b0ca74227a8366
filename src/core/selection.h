// Ticking the files of a found-files tree that a front end wants saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/file_node.h"

namespace core {

// Ticks every file and folder of the tree under `root`.
void SelectAllFiles(CFileSystemNode* root);

// Whether a name mask can match any file name (SelectMatchingFiles's rules),
// so that a front end can refuse it before a long scan. False with a
// one-line message.
bool CheckNameMask(const std::string& nameMask, std::string& error);

// Ticks exactly the files under `root` whose name matches `nameMask` and,
// when `extensions` is not empty, whose extension is one of them ("jpg" or
// ".jpg", any case); every other file is unticked. The mask follows the
// search's wildcard rules: "*" any run of characters, "?" exactly one, and
// a text without "*" matches the names that contain it; empty means every
// name. The folders' check states and the counters follow. False with a
// one-line message when the mask holds characters no file name holds.
bool SelectMatchingFiles(CFileSystemNode* root, const std::string& nameMask, const std::vector<std::string>& extensions,
                         uint64_t& selected, std::string& error);

// The ticked files a save leaves out, counted by UntickFilesNotToSave.
struct LeftOutFiles {
  uint64_t noData = 0;     // their entry points at no data at all: nothing to save
  uint64_t notIntact = 0;  // deleted, with some or all of their clusters in use again (intact only)
};

// Unticks the ticked files under `root` that a save should not write: those
// whose data is gone, and with `intactOnly` also the deleted files whose
// condition says their clusters are partly or wholly in use again. A file
// whose condition is unknown (a reader that cannot tell, a live file) stays
// ticked. The folders' check states and the counters follow.
LeftOutFiles UntickFilesNotToSave(CFileSystemNode* root, bool intactOnly);

}  // namespace core
