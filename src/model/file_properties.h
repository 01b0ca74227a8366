// The record every scanner gives for one found file or folder.
//
// NTFS, FAT and signature records all answer through IFileProperties, so the
// browser, the filters, the selection counters and the saving code never
// need to know which scanner found a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

class IDataRunList;

// Valid-fields mask (GetValidFields): a property may be used only when its
// bit is set; a property whose bit is clear holds an arbitrary value.
inline constexpr uint32_t FIELD_NAME = 0x1;
inline constexpr uint32_t FIELD_SIZE = 0x2;
inline constexpr uint32_t FIELD_ATTRIBUTES = 0x4;
inline constexpr uint32_t FIELD_CREATED = 0x8;
inline constexpr uint32_t FIELD_MODIFIED = 0x10;
inline constexpr uint32_t FIELD_ACCESSED = 0x20;
inline constexpr uint32_t FIELD_STATE = 0x40;
// Set by implementations, read by nobody.
inline constexpr uint32_t FIELD_RESERVED_80 = 0x80;
inline constexpr uint32_t FIELD_RESERVED_100 = 0x100;
// What the file-system records (NTFS, FAT) and the signature records answer.
inline constexpr uint32_t FIELDS_FILE_SYSTEM = 0xFF;
inline constexpr uint32_t FIELDS_SIGNATURE = 0x1C7;

// Attribute word (GetAttributes): the file system's own bits, plus
// compressed and encrypted with this program's meaning (never both).
inline constexpr uint16_t ATTR_READONLY = 0x1;
inline constexpr uint16_t ATTR_HIDDEN = 0x2;
inline constexpr uint16_t ATTR_SYSTEM = 0x4;
inline constexpr uint16_t ATTR_DIRECTORY = 0x10;  // a folder: never written as a file, never counted in bytes
inline constexpr uint16_t ATTR_ARCHIVE = 0x20;
inline constexpr uint16_t ATTR_ENCRYPTED = 0x40;    // EFS data, saved as an encrypted file
inline constexpr uint16_t ATTR_COMPRESSED = 0x800;  // NTFS-compressed data, decompressed on save

// State flags (GetState).
inline constexpr uint16_t ENTRY_DELETED = 0x1;       // entry no longer in use, or inside a deleted folder
inline constexpr uint16_t ENTRY_PLACEHOLDER = 0x8;   // folder made up to hold what could not be placed
inline constexpr uint16_t ENTRY_TYPE_FOLDER = 0x10;  // signature results: a folder of one file type
inline constexpr uint16_t ENTRY_ORPHAN = 0x20;       // made-up folder standing for a lost real folder
// The size the record gives is more than its runs reach or its volume holds;
// the record's size was cut to what can be read (LimitImpossibleSizes).
inline constexpr uint16_t ENTRY_SIZE_LIMITED = 0x40;
inline constexpr uint16_t ENTRY_NO_RECORD = 0x80;    // a name a folder's index still holds, with no file record behind it

// How much of a deleted file's content is still there (bits 8-10 of GetState),
// told by its reader from what the live volume's allocation map says about
// the file's clusters. Unknown for live files and for readers that cannot tell.
enum class FileCondition : uint16_t {
  kUnknown = 0,
  kIntact = 1,              // no cluster of the file is in use now
  kPartlyOverwritten = 2,   // some of its clusters are in use by something else
  kOverwritten = 3,         // all of them are
  kNoData = 4,              // the entry points at no data at all
};
inline constexpr uint16_t ENTRY_CONDITION_SHIFT = 8;
inline constexpr uint16_t ENTRY_CONDITION_MASK = 0x0700;
inline constexpr uint16_t StateWithCondition(uint16_t state, FileCondition c) {
  return static_cast<uint16_t>((state & ~ENTRY_CONDITION_MASK) |
                               (static_cast<uint16_t>(c) << ENTRY_CONDITION_SHIFT));
}
inline constexpr FileCondition ConditionOfState(uint16_t state) {
  const uint16_t v = static_cast<uint16_t>((state & ENTRY_CONDITION_MASK) >> ENTRY_CONDITION_SHIFT);
  return v <= static_cast<uint16_t>(FileCondition::kNoData) ? static_cast<FileCondition>(v) : FileCondition::kUnknown;
}
// "intact", "partly overwritten", "overwritten", "no data", or "" for unknown.
std::string_view ConditionName(FileCondition c);

// One of a record's three times (GetTimeZone).
enum class FileTimeKind : uint8_t { kCreated, kModified, kAccessed };

// What a stored time is counted from. The value itself is always kept as
// stored; this only says how to label it. NTFS keeps UTC; FAT keeps the
// local time of whatever machine wrote it, with no word of its zone; exFAT
// keeps local time too, with its offset from UTC when the writer knew it.
struct TimeZoneLabel {
  enum class Kind : uint8_t { kUtc, kLocal, kOffset };
  Kind kind = Kind::kUtc;
  int16_t offsetMinutes = 0;  // kOffset: local time minus UTC
};

// Check states (GetCheckState / SetCheckState).
inline constexpr uint8_t CHECK_NONE = 0;
inline constexpr uint8_t CHECK_PARTLY = 1;  // a folder with some selected descendants
inline constexpr uint8_t CHECK_SELECTED = 2;
// Request for CFileSystemNode::SetCheckState: flip between none and selected.
inline constexpr int CHECK_TOGGLE = 3;

class IFileProperties {
 public:
  virtual ~IFileProperties() = default;
  // Name length in UTF-16 units (signature records count the terminating
  // zero too).
  virtual uint32_t GetNameLength() const = 0;
  // Zero-terminated UTF-16 name, owned by the record.
  virtual const char16_t* GetName() const = 0;
  virtual uint64_t GetSize() const = 0;
  virtual uint16_t GetAttributes() const = 0;
  // Times are 100-ns intervals since 1601-01-01 UTC, written to *out; the
  // result is `out`.
  virtual uint64_t* GetCreationTime(uint64_t* out) const = 0;
  virtual uint64_t* GetModificationTime(uint64_t* out) const = 0;
  virtual uint64_t* GetAccessTime(uint64_t* out) const = 0;
  virtual uint16_t GetState() const = 0;
  virtual uint8_t GetCheckState() const = 0;
  virtual void SetCheckState(uint8_t state) = 0;
  // The record's runs (owned by the record), or null when it has no data.
  virtual IDataRunList* GetDataRunList() const = 0;
  virtual uint32_t GetValidFields() const = 0;
  // A byte of per-record state that no shared code interprets.
  virtual uint8_t GetAuxFlag() const = 0;
  virtual int SetAuxFlag(uint8_t value) = 0;
  // How the given time is to be labelled; UTC unless the record says more.
  virtual TimeZoneLabel GetTimeZone(FileTimeKind) const { return {}; }
};

// Folders are told by the attribute word alone: the made-up root answers an
// empty valid-fields mask but is still a folder.
inline bool IsFolder(const IFileProperties& p) { return (p.GetAttributes() & ATTR_DIRECTORY) != 0; }

// The record's name as a string view (empty for a null name).
std::u16string_view NameOf(const IFileProperties& p);

inline constexpr size_t kMaxPropertiesName = 260;

// The values every stored record keeps, and the accessors that answer from
// them. The records of each file system derive from it and add only what is
// their own: their run list and where they lie on disk.
//
// A volume holds millions of records, so a record keeps its name in one
// block of exactly the name's size, or, when made by NewWithName, right
// after itself in the record's own allocation.
class CStoredFileProperties : public IFileProperties {
 public:
  ~CStoredFileProperties() override;
  CStoredFileProperties(const CStoredFileProperties&) = delete;
  CStoredFileProperties& operator=(const CStoredFileProperties&) = delete;
  // A record made by NewWithName is larger than its type: every record goes
  // back to the allocator without a size, and comes from it in the same way.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

  uint32_t GetNameLength() const final { return nameLength_; }
  const char16_t* GetName() const final { return name_ != nullptr ? name_ : u""; }
  uint64_t GetSize() const final { return size_; }
  uint16_t GetAttributes() const final { return attributes_; }
  uint64_t* GetCreationTime(uint64_t* out) const final { return Put(out, created_); }
  uint64_t* GetModificationTime(uint64_t* out) const final { return Put(out, modified_); }
  uint64_t* GetAccessTime(uint64_t* out) const final { return Put(out, accessed_); }
  uint16_t GetState() const final { return state_; }
  uint8_t GetCheckState() const final { return checkState_; }
  void SetCheckState(uint8_t state) final { checkState_ = state; }
  // The file-system records all answer the same mask.
  uint32_t GetValidFields() const override { return FIELDS_FILE_SYSTEM; }
  uint8_t GetAuxFlag() const final { return aux_; }
  // Returns the previous value.
  int SetAuxFlag(uint8_t value) override;

  std::u16string_view Name() const { return {GetName(), nameLength_}; }
  void SetSize(uint64_t size) { size_ = size; }
  void SetAttributes(uint16_t attributes) { attributes_ = attributes; }
  void SetCreationTime(uint64_t t) { created_ = t; }
  void SetModificationTime(uint64_t t) { modified_ = t; }
  void SetAccessTime(uint64_t t) { accessed_ = t; }
  uint64_t CreationTime() const { return created_; }
  uint64_t ModificationTime() const { return modified_; }
  uint64_t AccessTime() const { return accessed_; }
  void SetState(uint16_t state) { state_ = state; }
  // Another name for a record already in a tree (two distinct folders of
  // one name); at most kMaxPropertiesName units are kept.
  void Rename(std::u16string_view name) { StoreName(name.substr(0, std::min(name.size(), kMaxPropertiesName))); }
  void AddState(uint16_t bits) { state_ = static_cast<uint16_t>(state_ | bits); }
  FileCondition Condition() const { return ConditionOfState(state_); }
  void SetCondition(FileCondition c) { state_ = StateWithCondition(state_, c); }

  // No record keeps a longer name (the file systems' own limits are far below).
  static constexpr size_t kMaxStoredName = 0x7FFF;

 protected:
  CStoredFileProperties() = default;
  // Keeps the name as given (its first kMaxStoredName units) in a block of
  // its own; each kind of record applies its own limits before.
  void StoreName(std::u16string_view name);

  // A new T (default-constructed) with `name` (cut as StoreName does) stored
  // right after it, then `extraBytes` bytes, 8-aligned, for the record's own
  // use (ExtraBytes). One allocation in all. T must be final.
  template <typename T>
  static std::unique_ptr<T> NewWithName(std::u16string_view name, size_t extraBytes = 0);
  // The extra bytes of a record made by NewWithName.
  unsigned char* ExtraBytes() const;

 private:
  static uint64_t* Put(uint64_t* out, uint64_t v) {
    if (out != nullptr) *out = v;
    return out;
  }
  static size_t NameBlockBytes(size_t length) { return ((length + 1) * sizeof(char16_t) + 7) / 8 * 8; }

  uint64_t size_ = 0;
  uint64_t created_ = 0, modified_ = 0, accessed_ = 0;
  char16_t* name_ = nullptr;  // zero-terminated; null for no name
  uint16_t nameLength_ : 15 = 0;
  uint16_t nameOwned_ : 1 = 0;  // 1: name_ is a block of its own, 0: after the record (or none)
  uint16_t attributes_ = 0;
  uint16_t state_ = 0;
  uint8_t checkState_ = CHECK_NONE;
  uint8_t aux_ = 0;
};

template <typename T>
std::unique_ptr<T> CStoredFileProperties::NewWithName(std::u16string_view name, size_t extraBytes) {
  static_assert(std::is_base_of_v<CStoredFileProperties, T> && std::is_final_v<T>);
  static_assert(alignof(T) <= alignof(std::max_align_t) && sizeof(T) % 8 == 0);
  if (name.size() > kMaxStoredName) name = name.substr(0, kMaxStoredName);
  const size_t nameBytes = NameBlockBytes(name.size());
  unsigned char* memory = static_cast<unsigned char*>(::operator new(sizeof(T) + nameBytes + extraBytes));
  T* record = ::new (memory) T();
  auto* chars = reinterpret_cast<char16_t*>(memory + sizeof(T));
  std::copy(name.begin(), name.end(), chars);
  chars[name.size()] = u'\0';
  CStoredFileProperties* base = record;
  base->name_ = chars;
  base->nameLength_ = static_cast<uint16_t>(name.size()) & 0x7FFF;
  return std::unique_ptr<T>(record);
}

// The name as a record keeps it: up to an embedded zero (where every reader
// of GetName stops anyway), at most kMaxPropertiesName units.
std::u16string_view ClampedName(std::u16string_view name);

// A record that holds every value itself: the folders the program makes up
// (the "Root" over a scanned tree), and records for tests.
class CMyFileProperties final : public CStoredFileProperties {
 public:
  CMyFileProperties();
  ~CMyFileProperties() override;

  IDataRunList* GetDataRunList() const override { return runs_.get(); }
  uint32_t GetValidFields() const override { return validFields_; }

  // Keeps at most the first 260 units.
  void SetName(std::u16string_view name) { StoreName(ClampedName(name)); }
  void SetValidFields(uint32_t mask) { validFields_ = mask; }
  // Made-up folders have no runs; a made-up file (tests, converted records)
  // may be given a list, which the record then owns.
  void SetDataRunList(std::unique_ptr<IDataRunList> runs);

 private:
  uint32_t validFields_ = 0;
  std::unique_ptr<IDataRunList> runs_;
};
