// The file browser page: the found files of a scanned volume as a folder
// tree and a list, ticked for saving.
#pragma once

#include <memory>

#include "core/volumes.h"
#include "model/file_node.h"
#include "ui/base_page.h"
#include "ui/page_interfaces.h"

namespace ui {

class CUndeleteFileBrowserPage : public CBasePage {
  Q_OBJECT

 public:
  // The page owns the tree. `home` runs GoToFileBrowser for a deep scan's
  // new tree; it outlives the page.
  CUndeleteFileBrowserPage(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                           IGotoFileBrowserPage* home, QWidget* parent = nullptr);
  ~CUndeleteFileBrowserPage() override;

  // The message strip above the lists: `html` is rich text; an anchor with
  // href "deepscan" sends command 7007. Empty hides the strip.
  void SetMessageStrip(const QString& html);
  QString MessageStrip() const;

  // Text 190 when the tree holds anything.
  bool ConfirmLeave() override;
  void OnCommand(int command) override;

  CFileSystemNode* Root() const;
  const std::shared_ptr<const core::ChosenVolume>& Volume() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ui
