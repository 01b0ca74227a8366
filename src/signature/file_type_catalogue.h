// The file types a deep scan can look for: code, description and extension,
// in six categories.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

struct FileTypeEntry {
  int code = 0;
  std::string description;  // UTF-8, in the language current when the catalogue was built
  std::string extension;    // upper case, without the dot
};

enum class FileCategory { Multimedia, Graphics, Documents, Archives, Email, Databases };
inline constexpr int kCategoryCount = 6;

// Type codes at or above this have no folder in the "Raw Files" tree.
inline constexpr int kTypeCodeSlots = 97;

// Built on first use, read-only afterwards.
class FileTypeCatalogue {
 public:
  static const FileTypeCatalogue& Get();

  // The category's name in the current language, and the sample file name
  // whose icon stands for it.
  static std::string CategoryName(FileCategory category);
  static const char* CategorySampleName(FileCategory category);

  const std::vector<FileTypeEntry>& Category(FileCategory category) const {
    return categories_[static_cast<size_t>(category)];
  }
  // The rows only the file browser's grouping by type uses; never searched
  // by the look-ups below.
  const std::vector<FileTypeEntry>& FurtherTypes() const { return further_; }

  // The row of a code, searched over the six categories; null when unlisted.
  const FileTypeEntry* Find(int code) const;
  std::string Description(int code) const;
  std::string Extension(int code) const;
  // The code of an extension (no dot), without regard to case; 0 when none.
  int TypeOfExtension(std::string_view extension) const;
  int TypeOfExtension(std::u16string_view extension) const;
  // Every code of the six categories in category and row order: the
  // selection of all types.
  std::vector<int> AllTypes() const;
  std::vector<int> TypesOf(FileCategory category) const;
  // The extensions of a code as the file browser groups them: the further
  // list for codes of kTypeCodeSlots and above; JPG adds JPEG, HTM adds HTML.
  std::vector<std::string> ExtensionsOf(int code) const;

 private:
  FileTypeCatalogue();
  std::array<std::vector<FileTypeEntry>, kCategoryCount> categories_;
  std::vector<FileTypeEntry> further_;
};

}  // namespace signature
