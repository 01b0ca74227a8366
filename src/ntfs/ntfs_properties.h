// The found-file record of an NTFS file or folder, how it is made from a
// FILE record and its extension records, the content readers the saving
// code asks for resident data and $EFS streams, and the map of clusters the
// placed files use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/partition_info.h"
#include "ntfs/ntfs_runs.h"
#include "storage/storage_dev.h"

class IDIRBuildCallback;
class IFileContentReader;

namespace ntfs {

// Everything a properties record is made from.
struct NTFSFileDescription {
  std::u16string name;
  int64_t size = 0;
  uint16_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  uint64_t accessTime = 0;
  uint8_t state = 0;
  uint64_t recordSector = 0;
  std::unique_ptr<IDataRunList> runList;
  std::unique_ptr<ExtensionRefList> extensionRefs;
};

// The run list a CNTFSFileProperties keeps inside itself: resident data,
// non-resident runs, or none. Record and runs are then one allocation (with
// the name after them), and most files have a single run, which the list
// holds without a heap block.
class CNTFSRecordRunList final : public IDataRunList {
 public:
  int IsResident() const override { return kind_ == Kind::kResident ? 1 : 0; }
  int GetResidentOffset() const override { return offset_; }

 private:
  friend class CNTFSFileProperties;
  enum class Kind : uint8_t { kNone, kResident, kNonResident };

  int32_t offset_ = 0;
  Kind kind_ = Kind::kNone;
  // A flag of the owning record, kept in what would be the list's padding:
  // the record's extension list pointer follows its name.
  bool extensionRefsFollowName_ = false;
};

class CNTFSFileProperties final : public CStoredFileProperties {
 public:
  // Copies the description's runs into the record and takes its extension
  // list.
  static std::unique_ptr<CNTFSFileProperties> Create(NTFSFileDescription&& description);
  ~CNTFSFileProperties() override;

  // Null when the record has no data runs.
  IDataRunList* GetDataRunList() const override {
    return runs_.kind_ == CNTFSRecordRunList::Kind::kNone ? nullptr : &runs_;
  }

  // The size as the record gives it; negative only from a damaged record.
  int64_t GetSignedSize() const { return static_cast<int64_t>(GetSize()); }
  void SetSize(int64_t size) { CStoredFileProperties::SetSize(static_cast<uint64_t>(size)); }
  uint64_t GetRecordSector() const { return recordSector_; }
  void SetRecordSector(uint64_t sector) { recordSector_ = sector; }
  // Null when the record has no extension records.
  const ExtensionRefList* GetExtensionRefs() const;

 private:
  friend class CStoredFileProperties;  // NewWithName
  CNTFSFileProperties() = default;

  uint64_t recordSector_ = 0;
  // The cursor moves through a const record, as through any record's list.
  mutable CNTFSRecordRunList runs_;
};

// The properties of the file whose record set R lies at `recordSector`, or
// null when R is not valid or has no usable name. `parent` gets the parent
// record number the caller may fall back on (-1 when there is none). The
// record keeps `extensionRefs` (the extension records R was read with) unless
// the list is empty.
std::unique_ptr<CNTFSFileProperties> MakeProperties(CNTFSRecordSet& set, uint64_t recordSector, int64_t* parent,
                                                    std::unique_ptr<ExtensionRefList> extensionRefs = nullptr);
// "%d NTFS" with index + 1; a folder.
std::unique_ptr<CNTFSFileProperties> MakeRootProperties(int index);
// "LostFiles" (text 1705, through the callback when there is one).
std::unique_ptr<CNTFSFileProperties> MakeLostFilesProperties(IDIRBuildCallback* callback);
// "#Dir%d" with n.
std::unique_ptr<CNTFSFileProperties> MakeDirGroupProperties(int n);

// The record set of a file node (folders and non-NTFS nodes have none).
std::unique_ptr<CNTFSRecordSet> OpenRecordSet(CFileNode* node, IStorageDev* device);
// The first unnamed $DATA's resident value, when it fits `size`.
bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes);
// The first $LOGGED_UTILITY_STREAM whole, when it fits `size` and begins with
// its own length.
bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes);

// How many of the first `size` bytes of the file's unnamed $DATA were ever
// written (its initialized size, at most `size`); `size` for resident data
// and when the record cannot be read.
uint64_t InitializedSize(CFileNode* node, IStorageDev* device, uint64_t size);

// The three readers above as the saving code's content reader (lives as long
// as the program).
const IFileContentReader* NtfsContentReaderInstance();

// Which clusters of a partition the placed files use.
class CClusterUseBitMap final : public IIsClusterUsed {
 public:
  CClusterUseBitMap(std::vector<bool>* bits, uint64_t firstSector, uint32_t sectorsPerCluster, uint64_t clusterCount);
  ~CClusterUseBitMap() = default;
  // True before the partition and past its last cluster; else the cluster's bit.
  bool IsClusterUsed(uint64_t sector) override;
  void MarkCluster(uint64_t cluster);

 private:
  std::vector<bool>* bits_;
  uint64_t firstSector_;
  uint32_t sectorsPerCluster_;
  uint64_t clusterCount_;
};

// Clusters a record holds besides what its properties keep.
struct CClusterExtent {
  uint64_t first = 0;
  uint64_t count = 0;
};

// Appends the clusters of every non-resident attribute of the set that the
// file's properties do not keep: named $DATA streams, a folder's index and
// its bitmap, a long attribute list, reparse, EA and EFS data. With
// `withUnnamedData` the unnamed $DATA too (a metafile, which has no node).
// Holes take no clusters and are left out.
void CollectAttributeExtents(CNTFSRecordSet& set, bool withUnnamedData, std::vector<CClusterExtent>& out);

// Marks the clusters of every node below `root` into `bits` (sized to the
// cluster count by the caller), then the `extra` extents (clusters of the
// partition that no node keeps), and returns the map, or null when the root
// cannot tell its location.
std::unique_ptr<CClusterUseBitMap> BuildClusterUseMap(CFileNode* root, std::vector<bool>* bits, uint64_t clusterCount,
                                                      std::vector<CClusterExtent> extra = {});

}  // namespace ntfs
