// What the pages offer one another.
#pragma once

#include <memory>
#include <utility>

#include "core/volumes.h"
#include "model/file_node.h"

namespace ui {

struct DeepScanFindings;

// The home page: opens the file browser on a finished tree.
class IGotoFileBrowserPage {
 public:
  virtual ~IGotoFileBrowserPage() = default;
  // With a root that has children: a new browser page for it (with the
  // deep-scan link in its message strip) goes on top of the home page,
  // replacing any browser page there; true. A root without children is
  // deleted and "No files found" (text 106) is shown; false.
  virtual bool GoToFileBrowser(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume) = 0;
  // A deep scan's tree of candidate `shown` (0: the files found by their
  // contents alone): as GoToFileBrowser, and the page also lists every
  // candidate of the scan and says in its strip what the scan found. With
  // `onTop` (a candidate the user opened from that list) the page goes on
  // top of the current one, which Back returns to. The default knows no
  // candidates.
  virtual bool GoToDeepScanTree(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                                std::shared_ptr<DeepScanFindings> /*findings*/, int /*shown*/, bool /*onTop*/) {
    return GoToFileBrowser(std::move(root), std::move(volume));
  }
};

}  // namespace ui
