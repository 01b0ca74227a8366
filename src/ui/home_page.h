// The home page, at the bottom of the page stack: the volume list with a
// SCAN button per volume, the head bar (refresh, "Open disk image…", the
// language), and the scan start that opens the file browser.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/base_page.h"
#include "ui/page_interfaces.h"
#include "ui/volume_list_model.h"

namespace ui {

class ListModelAdapter;

class CUndeletePartiPage : public CBasePage, public IGotoFileBrowserPage {
  Q_OBJECT

 public:
  static constexpr int kCmdListVolumes = 137;
  static constexpr int kCmdLanguage = 49156;
  static constexpr int kCmdRefresh = 49157;
  static constexpr int kCmdOpenImage = 49158;
  static constexpr int kHeadBarHeight = 51;
  static constexpr int kBandWidth = 250;
  static constexpr int kStripHeight = 32;

  explicit CUndeletePartiPage(QWidget* parent = nullptr);
  ~CUndeletePartiPage() override;

  void OnCommand(int command) override;
  // Starts the scan of a row of the volume list (its SCAN button).
  void ScanRow(int row);
  // Adds a disk image to the listing (as a further disk) and lists again.
  // False, with a message shown, when it cannot be used.
  bool OpenDiskImage(const QString& path);
  bool GoToFileBrowser(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume) override;
  bool GoToDeepScanTree(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                        std::shared_ptr<DeepScanFindings> findings, int shown, bool onTop) override;

  // Whether the machine's own disks are listed (tests and screenshots list
  // only the images they open). For the whole program run.
  static void SetListMachineDisks(bool on);
  // The images opened so far in this program run.
  static const std::vector<std::string>& OpenedImages();
  // Lists an image from the next listing on, as if opened (no checks, no
  // messages): for runs that start with an image.
  static void AddImage(const QString& path);
  // Forgets the opened images (tests).
  static void ForgetOpenedImages();
  // What "Open disk image…" asks for a file with; a test replaces it.
  void SetImagePicker(std::function<QString()> picker) { imagePicker_ = std::move(picker); }

  QToolButton* LanguageButton() const { return language_; }
  QToolButton* RefreshButton() const { return refresh_; }
  QToolButton* OpenImageButton() const { return openImage_; }
  QCheckBox* ShowAllSwitch() const { return showAll_; }
  QTableView* VolumeList() const { return list_; }
  // The SCAN button of a row; null when the list has no such row.
  QAbstractButton* ScanButton(int row) const;
  int VolumeCount() const;
  const CDRPartiListModel::Row* VolumeRow(int row) const;
  // True once the volume list has been built at least once.
  bool Listed() const { return listed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lists disks and volumes anew and rebuilds the list control.
  void ListVolumes();
  void RebuildList();
  void LayOut();
  // SCAN on a volume no reader knows: text 280, and the offer of a deep scan.
  void OfferDeepScan(const std::shared_ptr<const core::ChosenVolume>& volume, const QString& why);

  QLabel* logo_;
  QLabel* title_;
  QToolButton* modeButton_;
  QLabel* description_;
  QToolButton* refresh_;
  QToolButton* openImage_;
  QToolButton* language_;
  QCheckBox* showAll_;
  QTableView* list_;
  ListModelAdapter* adapter_ = nullptr;
  CDRPartiListModel* model_ = nullptr;  // owned by adapter_
  std::shared_ptr<ListedDisks> disks_;
  std::function<QString()> imagePicker_;
  bool listed_ = false;
  bool busy_ = false;
};

}  // namespace ui
