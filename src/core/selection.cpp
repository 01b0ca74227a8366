/*
 * Sets the check states of a found-files tree before a save. SelectAllFiles ticks everything from
 * the root. SelectMatchingFiles validates the mask, builds search criteria, clears every tick and
 * lets SearchFiles tick and count the matches. UntickFilesNotToSave walks the tree and clears the
 * ticks of files it rejects, then repairs the folder states and recounts each file-system node
 * once at the end.
 */
#include "core/selection.h"

#include "common/text.h"
#include "model/file_properties.h"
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
  // An empty mask becomes "*" so that every name matches.
  fields.nameText = nameMask.empty() ? u"*" : text::ToUtf16(nameMask);
  if (!extensions.empty()) {
    std::u16string list;
    for (const std::string& e : extensions) {
      if (e.empty()) continue;
      if (!list.empty()) list += u';';
      // {"jpg", ".PNG", ""} gives ".jpg;.PNG". Empty entries are skipped, and when all of them are
      // empty no type filter is set.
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
  // Cleared first, so that every file the search does not tick ends up unticked.
  root->SetCheckState(root, false, CHECK_NONE);
  std::vector<CFileNode*> found;
  selected = SearchFiles(root, root, criteria, &found, true);
  return true;
}

LeftOutFiles UntickFilesNotToSave(CFileSystemNode* root, bool intactOnly) {
  LeftOutFiles left;
  if (root == nullptr) return left;
  std::vector<CFileNode*> stack{root};
  std::vector<CFileSystemNode*> fileSystems;
  bool changed = false;
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    if (n->IsFileSystemNode()) fileSystems.push_back(static_cast<CFileSystemNode*>(n));
    // Children are pushed before the checks below, so the walk reaches every node, even those
    // under a skipped one.
    for (CFileNode* c = n->FirstChild(); c; c = c->NextSibling()) stack.push_back(c);
    IFileProperties* p = n->GetProperties();
    // A file whose state field is not valid keeps its tick.
    if (p == nullptr || IsFolder(*p) || p->GetCheckState() == CHECK_NONE || (p->GetValidFields() & FIELD_STATE) == 0)
      continue;
    const FileCondition condition = ConditionOfState(p->GetState());
    if (condition == FileCondition::kNoData) {
      ++left.noData;
    } else if (intactOnly && (p->GetState() & ENTRY_DELETED) != 0 &&
               (condition == FileCondition::kPartlyOverwritten || condition == FileCondition::kOverwritten)) {
      ++left.notIntact;
    } else {
      continue;
    }
    p->SetCheckState(CHECK_NONE);
    changed = true;
  }
  // RepairCheckStates and RecountStats run only when at least one tick was cleared.
  if (changed) {
    RepairCheckStates(root);
    for (CFileSystemNode* fs : fileSystems) fs->RecountStats();
  }
  return left;
}

}  // namespace core
