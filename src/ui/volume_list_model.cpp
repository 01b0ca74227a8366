#include "ui/volume_list_model.h"

#include <QApplication>
#include <QStyle>

#include "common/text.h"
#include "storage/drive_list.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {

std::vector<CDRPartiListModel::Row> CDRPartiListModel::RowsOf(const std::shared_ptr<ListedDisks>& disks,
                                                              bool everything) {
  std::vector<Row> rows;
  for (const DriveItem& item : disks->listing.items) {
    // A volume that could not be read is shown whatever the choice: its
    // file system is unknown only because its first sector failed, and the
    // user must see that the disk is failing there.
    if (item.fileSystemType == FS_UNKNOWN && !item.unreadable && !everything) continue;
    Row row;
    row.name = QString::fromStdString(DriveItemName(item));
    row.bytes = item.device ? item.device->GetSectorCount() * 512 : 0;
    row.information = QString::fromStdString(item.description);
    // What the user should know before trusting the volume follows its
    // description (the cell's tool tip shows it whole).
    for (const std::string& note : core::VolumeNotes(item))
      row.information += (row.information.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) +
                         QString::fromStdString(note);
    row.removable = item.floppy != 0 || item.usb != 0;
    // The volume shares the listing's lifetime: its reads go through the
    // listing's disks.
    auto holder = std::make_shared<std::pair<std::shared_ptr<ListedDisks>, core::ChosenVolume>>(
        disks, core::ChooseItem(item));
    row.volume = std::shared_ptr<const core::ChosenVolume>(holder, &holder->second);
    rows.push_back(std::move(row));
  }
  // A disk the system would not open has no volumes to list; its row says
  // which disk it is and why, and offers nothing to scan.
  for (const UnopenedDisk& disk : disks->listing.unopened) {
    Row row;
    row.name = UiFormat("Disk %s", {QString::fromStdString(disk.path)});
    row.information = UiFormat("The system would not open it: %s", {QString::fromStdString(disk.reason)});
    rows.push_back(std::move(row));
  }
  if (!everything) return rows;
  for (const auto& disk : disks->listing.disks) {
    if (!disk || !disk->IsOpen()) continue;
    const std::string path = disk->GetPath();
    core::ChosenVolume whole;
    std::string error;
    if (!core::ResolveWholeDisk(path, whole, error)) continue;
    Row row;
    row.name = UiFormat("Whole disk (%s)", {QString::fromStdString(path)});
    row.bytes = disk->GetSectorCount() * 512;
    row.information = QString::fromStdString(ComposeDiskDescription(disk->GetIdentity()));
    row.removable = disk->GetIdentity().busType == 7;  // USB
    row.wholeDisk = true;
    row.volume = std::make_shared<const core::ChosenVolume>(std::move(whole));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ListColumn> CDRPartiListModel::Columns() {
  std::vector<ListColumn> columns(4);
  columns[0] = {kColName, Text(281), ColumnKind::kText, 200, nullptr};
  columns[1] = {kColCapacity, Text(284), ColumnKind::kInt64, 100, nullptr};
  columns[2] = {kColInformation, Text(285), ColumnKind::kText, 245, nullptr};
  columns[3] = {kColOperation, Text(386), ColumnKind::kFixed, 130, nullptr};
  return columns;
}

QString CDRPartiListModel::GetText(int row, int column) const {
  if (row < 0 || row >= GetRowCount()) return {};
  const Row& r = At(row);
  switch (column) {
    case kColName:
      return r.name;
    case kColInformation:
      return r.information;
    case kColOperation:
      return r.volume ? Text(384) : QString();
    default:
      return {};
  }
}

int64_t CDRPartiListModel::GetInt64(int row, int column) const {
  if (row < 0 || row >= GetRowCount() || column != kColCapacity) return 0;
  return static_cast<int64_t>(At(row).bytes);
}

QIcon CDRPartiListModel::GetIcon(int row) const {
  if (row < 0 || row >= GetRowCount()) return {};
  const bool removable = At(row).removable;
  QIcon icon = QIcon::fromTheme(removable ? "drive-removable-media" : "drive-harddisk");
  if (icon.isNull())
    icon = QApplication::style()->standardIcon(removable ? QStyle::SP_DriveFDIcon : QStyle::SP_DriveHDIcon);
  return icon;
}

}  // namespace ui
