// What the pages offer one another.
#pragma once

#include <memory>

#include "core/volumes.h"
#include "model/file_node.h"

namespace ui {

// The home page: opens the file browser on a finished tree.
class IGotoFileBrowserPage {
 public:
  virtual ~IGotoFileBrowserPage() = default;
  // With a root that has children: a new browser page for it (with the
  // deep-scan link in its message strip) goes on top of the home page,
  // replacing any browser page there; true. A root without children is
  // deleted and "No files found" (text 106) is shown; false.
  virtual bool GoToFileBrowser(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume) = 0;
};

}  // namespace ui
