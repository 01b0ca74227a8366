// Searching a found-files tree by name mask, type, date and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/file_node.h"
#include "search/file_filter.h"
#include "search/file_mask.h"

// Criteria switched on in SearchFields::enabled. The name mask always applies.
inline constexpr int SEARCH_BY_TYPE = 0x1;
inline constexpr int SEARCH_BY_DATE = 0x2;
inline constexpr int SEARCH_BY_SIZE = 0x4;
inline constexpr int SEARCH_BY_OTHER = 0x8;  // case sensitivity, encrypted files

// Which time the date criterion looks at.
inline constexpr int SEARCH_DATE_MODIFIED = 1;
inline constexpr int SEARCH_DATE_CREATED = 2;
inline constexpr int SEARCH_DATE_ACCESSED = 4;

// How the size criterion compares (both inclusive).
inline constexpr int SEARCH_SIZE_AT_MOST = 1;   // "Smaller than"
inline constexpr int SEARCH_SIZE_AT_LEAST = 2;  // "Bigger than"

// Room the front ends give each text; longer texts are cut to fit.
inline constexpr size_t kMaxSearchNameText = 259;
inline constexpr size_t kMaxSearchTypeExtensions = 519;
inline constexpr size_t kMaxSearchTypeName = 79;

// What the user asked for, as a front end collects it.
struct SearchFields {
  // Name, part of a name or wildcard mask; empty means "*".
  std::u16string nameText = u"*";
  int autoSelect = 0;  // tick every file found
  CFileNode* startNode = nullptr;
  int enabled = 0;  // SEARCH_BY_* bits
  // Extensions with their dots joined by ";" (".htm;.html"), or "*".
  std::u16string typeExtensions = u"*";
  std::u16string typeName = u"*";
  int dateKind = SEARCH_DATE_MODIFIED;
  uint64_t dateFrom = 0;  // 100-ns intervals since 1601, inclusive
  uint64_t dateTo = 0;
  int sizeKind = SEARCH_SIZE_AT_MOST;
  uint64_t sizeLimit = 0;  // bytes
  int caseSensitive = 0;
  int includeEncrypted = 1;
};

// The fields with their masks compiled once.
class SearchCriteria {
 public:
  // Cuts the texts to fit, swaps a reversed date range, and compiles the
  // masks. A name text that no file name could hold (see
  // IsSearchableNameText) leaves the criteria invalid.
  explicit SearchCriteria(SearchFields fields);

  // False when the name text is refused or a mask did not compile: nothing
  // matches invalid criteria, and a search with them finds nothing.
  bool IsValid() const { return valid_; }
  const SearchFields& Fields() const { return fields_; }
  const FileMask& NameMask() const { return nameMask_; }
  const FileMask& TypeMask() const { return typeMask_; }
  // Lets every record through while encrypted files are included, else only
  // encrypted ones: a record it accepts is left out of the search.
  const CFileAttributeFilter& EncryptedFilter() const { return encryptedFilter_; }

  // The single tests. A record that lacks the property a test needs fails it.
  bool NameMatches(const IFileProperties& record) const;
  bool TypeMatches(const IFileProperties& record) const;
  bool DateMatches(const IFileProperties& record) const;
  bool SizeMatches(const IFileProperties& record) const;

 private:
  SearchFields fields_;
  bool valid_ = false;
  FileMask nameMask_;
  FileMask typeMask_;
  CFileAttributeFilter encryptedFilter_;
};

// Does the node's record pass the name mask and every enabled criterion?
// False for a node without a record and for invalid criteria.
bool MatchesCriteria(const CFileNode* node, const SearchCriteria& criteria);

// Appends to `results` every file (not folder) below `start` that matches,
// depth first with each node before its descendants; `start` itself is never
// a result. With `autoSelect`, each file found that is not yet ticked is
// toggled through `fileSystemRoot`, so that its folders' check states and
// the counters follow (nothing is ticked without a root). Returns the number
// of files appended; invalid criteria find nothing.
size_t SearchFiles(CFileNode* start, CFileSystemNode* fileSystemRoot, const SearchCriteria& criteria,
                   std::vector<CFileNode*>* results, bool autoSelect);
