/*
 * Gives the condition labels, the name views and clamping, and the stored records' name block and
 * aux byte.
 */
#include "model/file_properties.h"

#include <algorithm>

#include "model/data_run_list.h"

std::string_view ConditionName(FileCondition c) {
  switch (c) {
    case FileCondition::kIntact: return "intact";
    case FileCondition::kPartlyOverwritten: return "partly overwritten";
    case FileCondition::kOverwritten: return "overwritten";
    case FileCondition::kNoData: return "no data";
    // kUnknown leaves the switch, so it and any value outside the enum get the empty view.
    case FileCondition::kUnknown: break;
  }
  return {};
}

std::u16string_view NameOf(const IFileProperties& p) {
  const char16_t* name = p.GetName();
  if (name == nullptr) return {};
  return std::u16string_view(name);
}

std::u16string_view ClampedName(std::u16string_view name) {
  // The cut at the first zero comes before the length limit, so readers of the zero-terminated
  // name see the same text.
  const size_t nul = name.find(u'\0');
  if (nul != std::u16string_view::npos) name = name.substr(0, nul);
  if (name.size() > kMaxPropertiesName) name = name.substr(0, kMaxPropertiesName);
  return name;
}

CStoredFileProperties::~CStoredFileProperties() {
  // A name placed after the record by NewWithName shares the record's allocation and is not freed
  // here.
  if (nameOwned_ != 0) delete[] name_;
}

void CStoredFileProperties::StoreName(std::u16string_view name) {
  if (name.size() > kMaxStoredName) name = name.substr(0, kMaxStoredName);
  // The new block is filled before the old one is freed, so a bad_alloc leaves the previous name
  // intact.
  auto* chars = new char16_t[name.size() + 1];
  std::copy(name.begin(), name.end(), chars);
  chars[name.size()] = u'\0';
  if (nameOwned_ != 0) delete[] name_;
  name_ = chars;
  nameLength_ = static_cast<uint16_t>(name.size()) & 0x7FFF;
  nameOwned_ = 1;
}

// NameBlockBytes rounds the name and its zero up to 8 bytes (5 units: 12 bytes become 16), so the
// extra bytes start 8-aligned.
unsigned char* CStoredFileProperties::ExtraBytes() const {
  // Only a record made by NewWithName has them, right after its name.
  return reinterpret_cast<unsigned char*>(name_) + NameBlockBytes(nameLength_);
}

int CStoredFileProperties::SetAuxFlag(uint8_t value) {
  const int old = aux_;
  aux_ = value;
  return old;
}

CMyFileProperties::CMyFileProperties() = default;
CMyFileProperties::~CMyFileProperties() = default;

void CMyFileProperties::SetDataRunList(std::unique_ptr<IDataRunList> runs) { runs_ = std::move(runs); }
