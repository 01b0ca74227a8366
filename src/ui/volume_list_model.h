// The volume list of the home page: one row per listed volume (and, when
// the user asks for everything, per unrecognised volume and whole disk),
// each with a SCAN button.
#pragma once

#include <memory>
#include <vector>

#include "core/volumes.h"
#include "ui/list_model.h"

namespace ui {

// The listing and the volumes chosen from it: a volume keeps the listing
// (which owns the disks its reads go through) alive as long as any page
// still holds it.
struct ListedDisks {
  core::VolumeListing listing;
};

class CDRPartiListModel : public IListModel {
 public:
  enum Column { kColName = 0, kColCapacity = 1, kColInformation = 2, kColOperation = 3 };

  struct Row {
    QString name;
    uint64_t bytes = 0;
    QString information;
    bool removable = false;  // a floppy or a USB disk
    bool wholeDisk = false;  // a disk as it stands, partition table and all
    std::shared_ptr<const core::ChosenVolume> volume;  // null: nothing to scan (a disk that did not open)
  };

  // The rows of a listing: its volumes of a known file system and those that
  // could not be read, in list order, then the disks that did not open; with
  // `everything`, also the unrecognised volumes, then each disk as a whole.
  static std::vector<Row> RowsOf(const std::shared_ptr<ListedDisks>& disks, bool everything);

  explicit CDRPartiListModel(std::vector<Row> rows) : rows_(std::move(rows)) {}
  // The columns as the volume list shows them.
  static std::vector<ListColumn> Columns();

  int GetRowCount() const override { return static_cast<int>(rows_.size()); }
  QString GetText(int row, int column) const override;
  int64_t GetInt64(int row, int column) const override;
  QIcon GetIcon(int row) const override;
  const Row& At(int row) const { return rows_.at(static_cast<size_t>(row)); }

 private:
  std::vector<Row> rows_;
};

}  // namespace ui
