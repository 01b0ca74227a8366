#include "core/selection.h"

#include "common/text.h"
#include "search/search_files.h"

namespace core {

void SelectAllFiles(CFileSystemNode* root) {
  if (root != nullptr) root->SetCheckState(root, false, CHECK_SELECTED);
}

bool CheckNameMask(const std::string& nameMask, std::string& error) {
  error.clear();
  if (nameMask.empty()) return true;
  const std::u16string wide = text::ToUtf16(nameMask);
  if (!IsSearchableNameText(wide)) {
    error = "'" + nameMask + "' cannot match a file name (it holds one of \\ / : \" < > |)";
    return false;
  }
  if (!FileMask::ForName(wide, false).IsValid()) {
    error = "'" + nameMask + "' is not a usable name mask";
    return false;
  }
  return true;
}

bool SelectMatchingFiles(CFileSystemNode* root, const std::string& nameMask, const std::vector<std::string>& extensions,
                         uint64_t& selected, std::string& error) {
  selected = 0;
  error.clear();
  if (root == nullptr) return true;
  if (!CheckNameMask(nameMask, error)) return false;
  SearchFields fields;
  fields.nameText = nameMask.empty() ? u"*" : text::ToUtf16(nameMask);
  if (!extensions.empty()) {
    std::u16string list;
    for (const std::string& e : extensions) {
      if (e.empty()) continue;
      if (!list.empty()) list += u';';
      list += e.front() == '.' ? text::ToUtf16(e) : u"." + text::ToUtf16(e);
    }
    if (!list.empty()) {
      fields.typeExtensions = list;
      fields.enabled |= SEARCH_BY_TYPE;
    }
  }
  const SearchCriteria criteria(fields);
  if (!criteria.IsValid()) {
    error = "'" + nameMask + "' is not a usable name mask";
    return false;
  }
  root->SetCheckState(root, false, CHECK_NONE);
  std::vector<CFileNode*> found;
  selected = SearchFiles(root, root, criteria, &found, true);
  return true;
}

}  // namespace core
