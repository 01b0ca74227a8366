#include "search/search_files.h"

#include <utility>

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Cuts a text to at most `limit` units without splitting a surrogate pair.
void CutToFit(std::u16string* text, size_t limit) {
  if (text->size() <= limit) return;
  size_t keep = limit;
  if (keep > 0 && IsHighSurrogate((*text)[keep - 1])) --keep;
  text->resize(keep);
}

// Cuts an extension list at a separator, so that no extension is left half
// (".htm" cut from ".html" would find other files).
void CutListToFit(std::u16string* list, size_t limit) {
  if (list->size() <= limit) return;
  size_t separator = list->rfind(u';', limit);
  if (separator != std::u16string::npos && separator > 0) {
    list->resize(separator);
  } else {
    CutToFit(list, limit);
  }
}

}  // namespace

SearchCriteria::SearchCriteria(SearchFields fields)
    : fields_(std::move(fields)),
      encryptedFilter_(fields_.includeEncrypted != 0 ? kFilterEverything : static_cast<int32_t>(ATTR_ENCRYPTED)) {
  // push_back rather than assigning a literal: GCC 12 warns falsely (-Wrestrict) on that.
  if (fields_.nameText.empty()) fields_.nameText.push_back(u'*');
  CutToFit(&fields_.nameText, kMaxSearchNameText);
  CutListToFit(&fields_.typeExtensions, kMaxSearchTypeExtensions);
  CutToFit(&fields_.typeName, kMaxSearchTypeName);
  if (fields_.dateFrom > fields_.dateTo) std::swap(fields_.dateFrom, fields_.dateTo);

  // Every character with a meaning in an expression is escaped or replaced
  // when the mask is built; the characters no name holds are refused here,
  // so that "a:b" finds nothing rather than something unexpected.
  if (!IsSearchableNameText(fields_.nameText)) return;
  nameMask_ = FileMask::ForName(fields_.nameText, fields_.caseSensitive != 0);
  typeMask_ = FileMask::ForType(fields_.typeExtensions);
  valid_ = nameMask_.IsValid() && typeMask_.IsValid();
}

bool SearchCriteria::NameMatches(const IFileProperties& record) const {
  return (record.GetValidFields() & FIELD_NAME) != 0 && nameMask_.Matches(NameOf(record));
}

bool SearchCriteria::TypeMatches(const IFileProperties& record) const {
  return (record.GetValidFields() & FIELD_NAME) != 0 && typeMask_.Matches(NameOf(record));
}

bool SearchCriteria::DateMatches(const IFileProperties& record) const {
  uint32_t valid = record.GetValidFields();
  uint64_t time = 0;
  switch (fields_.dateKind) {
    case SEARCH_DATE_MODIFIED:
      if ((valid & FIELD_MODIFIED) == 0) return false;
      record.GetModificationTime(&time);
      break;
    case SEARCH_DATE_CREATED:
      if ((valid & FIELD_CREATED) == 0) return false;
      record.GetCreationTime(&time);
      break;
    case SEARCH_DATE_ACCESSED:
      if ((valid & FIELD_ACCESSED) == 0) return false;
      record.GetAccessTime(&time);
      break;
    default:
      return false;
  }
  return fields_.dateFrom <= time && time <= fields_.dateTo;
}

bool SearchCriteria::SizeMatches(const IFileProperties& record) const {
  if ((record.GetValidFields() & FIELD_SIZE) == 0) return false;
  uint64_t size = record.GetSize();
  switch (fields_.sizeKind) {
    case SEARCH_SIZE_AT_MOST:
      return size <= fields_.sizeLimit;
    case SEARCH_SIZE_AT_LEAST:
      return size >= fields_.sizeLimit;
    default:
      return false;
  }
}

bool MatchesCriteria(const CFileNode* node, const SearchCriteria& criteria) {
  if (node == nullptr || !criteria.IsValid()) return false;
  const IFileProperties* record = node->GetProperties();
  if (record == nullptr) return false;

  const SearchFields& fields = criteria.Fields();
  if ((fields.enabled & SEARCH_BY_OTHER) != 0 && fields.includeEncrypted == 0 &&
      criteria.EncryptedFilter().Accept(*record)) {
    return false;
  }
  if (!criteria.NameMatches(*record)) return false;
  if ((fields.enabled & SEARCH_BY_TYPE) != 0 && !criteria.TypeMatches(*record)) return false;
  if ((fields.enabled & SEARCH_BY_DATE) != 0 && !criteria.DateMatches(*record)) return false;
  if ((fields.enabled & SEARCH_BY_SIZE) != 0 && !criteria.SizeMatches(*record)) return false;
  return true;
}

size_t SearchFiles(CFileNode* start, CFileSystemNode* fileSystemRoot, const SearchCriteria& criteria,
                   std::vector<CFileNode*>* results, bool autoSelect) {
  if (start == nullptr || results == nullptr || !criteria.IsValid()) return 0;

  size_t found = 0;
  // The next sibling to visit at each level above the current node; an
  // explicit stack keeps a deep tree off the call stack.
  std::vector<CFileNode*> pending;
  CFileNode* node = start->FirstChild();
  while (true) {
    if (node == nullptr) {
      if (pending.empty()) break;
      node = pending.back();
      pending.pop_back();
      continue;
    }

    IFileProperties* record = node->GetProperties();
    if (record != nullptr && !IsFolder(*record) && MatchesCriteria(node, criteria)) {
      if (autoSelect && fileSystemRoot != nullptr && record->GetCheckState() != CHECK_SELECTED) {
        fileSystemRoot->SetCheckState(node, false, CHECK_TOGGLE);
      }
      results->push_back(node);
      ++found;
    }

    if (node->FirstChild() != nullptr) {
      pending.push_back(node->NextSibling());
      node = node->FirstChild();
    } else {
      node = node->NextSibling();
    }
  }
  return found;
}
