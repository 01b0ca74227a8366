#include "model/file_properties.h"

#include "model/data_run_list.h"

std::u16string_view NameOf(const IFileProperties& p) {
  const char16_t* name = p.GetName();
  if (name == nullptr) return {};
  return std::u16string_view(name);
}

std::u16string_view ClampedName(std::u16string_view name) {
  const size_t nul = name.find(u'\0');
  if (nul != std::u16string_view::npos) name = name.substr(0, nul);
  if (name.size() > kMaxPropertiesName) name = name.substr(0, kMaxPropertiesName);
  return name;
}

CStoredFileProperties::~CStoredFileProperties() = default;

int CStoredFileProperties::SetAuxFlag(uint8_t value) {
  const int old = aux_;
  aux_ = value;
  return old;
}

CMyFileProperties::CMyFileProperties() = default;
CMyFileProperties::~CMyFileProperties() = default;

void CMyFileProperties::SetDataRunList(std::unique_ptr<IDataRunList> runs) { runs_ = std::move(runs); }
