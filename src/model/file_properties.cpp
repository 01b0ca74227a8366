#include "model/file_properties.h"

#include "model/data_run_list.h"

std::u16string_view NameOf(const IFileProperties& p) {
  const char16_t* name = p.GetName();
  if (name == nullptr) return {};
  return std::u16string_view(name);
}

CMyFileProperties::CMyFileProperties() = default;
CMyFileProperties::~CMyFileProperties() = default;

uint64_t* CMyFileProperties::GetCreationTime(uint64_t* out) const {
  if (out != nullptr) *out = created_;
  return out;
}

uint64_t* CMyFileProperties::GetModificationTime(uint64_t* out) const {
  if (out != nullptr) *out = modified_;
  return out;
}

uint64_t* CMyFileProperties::GetAccessTime(uint64_t* out) const {
  if (out != nullptr) *out = accessed_;
  return out;
}

int CMyFileProperties::SetAuxFlag(uint8_t value) {
  int old = static_cast<int>(aux_);
  aux_ = value;
  return old;
}

void CMyFileProperties::SetName(std::u16string_view name) {
  // The name stops at an embedded zero, as every reader of GetName would.
  size_t nul = name.find(u'\0');
  if (nul != std::u16string_view::npos) name = name.substr(0, nul);
  if (name.size() > kMaxPropertiesName) name = name.substr(0, kMaxPropertiesName);
  name_.assign(name);
  nameLength_ = static_cast<uint32_t>(name_.size());
}

void CMyFileProperties::SetDataRunList(std::unique_ptr<IDataRunList> runs) { runs_ = std::move(runs); }
