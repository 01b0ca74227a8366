/*
 * Builds the deep-scan file type catalogue from fixed tables: six category tables plus a further
 * list. Each description comes from the text store by its id, or from the English text in the row
 * when the id is 0 or the text comes back empty. Get builds one instance on its first call. Find,
 * Description, Extension, TypeOfExtension and AllTypes search only the six category lists, in
 * category and then row order, so the first match wins. Among the look-ups, only ExtensionsOf
 * reads the further list, and only for codes the categories do not hold.
 */
#include "signature/file_type_catalogue.h"

#include <cctype>

#include "common/text.h"
#include "common/texts.h"
#include "signature/type_code.h"

namespace signature {
namespace {

// Load copies each row into a FileTypeEntry, and the code and extension are kept as written.
struct Row {
  TypeCode code;
  const char* extension;
  int textId;               // 0: the fixed description below
  const char* description;  // English; what text textId holds
};

// Per category, in the order the type tree shows them.
constexpr Row kMultimedia[] = {
    {kType3gp, "3GP", 110, "3GP Multimedia file(.3gp)"},
    {kTypeAsf, "ASF", 111, "Audio Streaming Format file(.asf)"},
    {kTypeAu, "AU", 112, "AU file(.au)"},
    {kTypeAvi, "AVI", 113, "Audio Video Interleave file(.avi)"},
    {kTypeMid, "MID", 114, "Musical Instrument Digital Interface file(.mid)"},
    {kTypeMov, "MOV", 115, "MOV Multimedia file(.mov)"},
    {kTypeMp3, "MP3", 116, "MP3 Music file(.mp3)"},
    {kTypeMp4, "MP4", 117, "MP4 Multimedia file(.mp4)"},
    {kTypeSwf, "SWF", 118, "ShockWave Flash file(.swf)"},
    {kTypeWav, "WAV", 119, "WAVE Multimedia file(.wav)"},
    {kTypeFlv, "FLV", 0, "Macromedia Flash Video file(.flv)"},
    {kTypeOgg, "OGG", 0, "OGG audio(.ogg)"},
    {kTypeOgv, "OGV", 0, "Ogg video file(.ogv)"},
    {kTypeOgm, "OGM", 0, "Ogg video file(.ogm)"},
    {kTypeMkv, "MKV", 0, "matroska file(.mkv)"},
    {kTypeWebm, "WEBM", 0, "webm file(.webm)"},
    {kTypeEbml, "EBML", 0, "ebml file(.ebml)"},
    {kTypeMlv, "MLV", 0, "Magic Lantern Video(.mlv)"},
    {kTypeAmr, "AMR", 0, "Adaptive Multi-Rate(.amr)"},
    {kTypeFlp, "FLP", 0, "Fruity Loop file(.flp)"},
    {kTypeFlac, "FLAC", 1526, "FLAC lossless audio file(.flac)"},
};
constexpr Row kGraphics[] = {
    {kTypeMax, "MAX", 121, "3d Studio Max file(.max)"},
    {kTypeAi, "AI", 123, "Adobe Illustrator file(.ai)"},
    {kTypeBmp, "BMP", 124, "Bitmap file(.bmp)"},
    {kTypeCdr, "CDR", 125, "COREL Draw file(.cdr)"},
    {kTypeCmx, "CMX", 127, "Corel Draw Vector Image file(.cmx)"},
    {kTypeDwg, "DWG", 130, "AutoCAD Drawing file(.dwg)"},
    {kTypeDxf, "DXF", 131, "AutoCad DX File(.dxf)"},
    {kTypeEmf, "EMF", 132, "Enhanced Metafile(.emf)"},
    {kTypeEps, "EPS", 133, "Encapsulated Postscript file(.eps)"},
    {kTypeFh11, "FH11", 134, "Freehand 10 file(.fh11)"},
    {kTypeGif, "GIF", 135, "GIF graphics file(.gif)"},
    {kTypeIco, "ICO", 136, "Icon file(.ico)"},
    {kTypeJpg, "JPG", 137, "JPEG Graphics file(.jpg.jpeg)"},
    {kTypePng, "PNG", 138, "Portable Network Graphic file(.png)"},
    {kTypePsd, "PSD", 139, "Adobe Photoshop file(.psd)"},
    {kTypeCrw, "CRW", 128, "Canon Raw graphics file(.crw)"},
    {kTypeCr2, "CR2", 0, "Cannon raw image(.cr2)"},
    {kTypeArw, "ARW", 0, "Sony raw image(.arw)"},
    {kTypeSr2, "SR2", 0, "Sony raw image(.sr2)"},
    {kTypeDng, "DNG", 0, "Cannon raw image(.dng)"},
    {kTypeTif, "TIF", 143, "Tagged Image File(.tif)"},
    {kTypeDpx, "DPX", 0, "Cineon image file(.dpx)"},
    {kTypeHeic, "HEIC", 1523, "HEIF/HEIC image file(.heic)"},
    {kTypeAvif, "AVIF", 1524, "AV1 image file(.avif)"},
    {kTypeCr3, "CR3", 1525, "Canon raw image, ISO media format(.cr3)"},
    {kTypeWebp, "WEBP", 1527, "WebP image file(.webp)"},
};
constexpr Row kDocuments[] = {
    {kTypeDoc, "DOC", 144, "Microsoft Word Document(.doc)"},
    {kTypeChm, "CHM", 161, "CHM file(.chm)"},
    {kTypeHtm, "HTM", 146, "HTML Documents file(.htm/.html)"},
    {kTypeMpp, "MPP", 148, "Microsoft Project file(.mpp)"},
    {kTypeOne, "ONE", 149, "Microsoft OneNote file(.one)"},
    {kTypePdf, "PDF", 150, "Adobe Portable Document(.pdf)"},
    {kTypePpt, "PPT", 151, "Microsoft PowerPoint Presentation file(.ppt)"},
    {kTypePub, "PUB", 152, "Microsoft Publisher Document(.pub)"},
    {kTypeRtf, "RTF", 153, "Rich Text Document(.rtf)"},
    {kTypeVsd, "VSD", 155, "Microsoft Visio Drawing(.vsd)"},
    {kTypeXls, "XLS", 158, "Microsoft Excel XML Documents(.xls)"},
    {kTypeDjv, "DJV", 0, "DjVu file(.djv)"},
};
constexpr Row kArchives[] = {
    {kTypeCab, "CAB", 160, "Cabinet file(.cab)"},
    {kTypeGz, "GZ", 163, "GZIP compression file(.gz)"},
    {kTypeRar, "RAR", 165, "RAR compression file(.rar)"},
    {kTypeTar, "TAR", 166, "TAR archive file(.tar)"},
    {kTypeZip, "ZIP", 167, "Zip compression file(.zip)"},
    {kType7z, "7Z", 0, "7zip archive file(.7z)"},
    {kTypeXz, "XZ", 1520, "XZ compression file(.xz)"},
    {kTypeBz2, "BZ2", 1521, "BZIP2 compression file(.bz2)"},
};
constexpr Row kEmail[] = {
    {kTypeDbx, "DBX", 168, "Outlook Express Email file(.dbx)"},
    {kTypePst, "PST", 169, "Outlook Email file(.pst)"},
};
constexpr Row kDatabases[] = {
    {kTypeAdp, "ADP", 170, "Access Project file(.adp)"},
    {kTypeMdb, "MDB", 171, "Access Database file(.mdb)"},
    {kTypeSqlite, "SQLITE", 1522, "SQLite database file(.sqlite)"},
};
// These codes are not in the six categories, so TypeOfExtension returns 0 for "XLSX", "DOCX" or
// "WMV", and Find returns null for their codes.
constexpr Row kFurther[] = {
    {kTypeXlsx, "XLSX", 0, "Microsoft Excel XML Documents(.xlsx)"},
    {kTypeDocx, "DOCX", 0, "Microsoft Word Document(.docx)"},
    {kTypeWmv, "WMV", 0, "(.wmv)"},
};

struct CategoryInfo {
  int textId;
  const char* sample;
};
// Indexed by the FileCategory value, so this order must follow the enum: Multimedia, Graphics,
// Documents, Archives, Email, Databases.
constexpr CategoryInfo kCategories[kCategoryCount] = {
    {176, "file.wav"}, {173, "file.bmp"}, {174, "file.doc"}, {175, "file.cab"}, {177, "file.pst"}, {178, "file.mdb"},
};

// Keeps the table's row order, which the type tree shows and the first-match look-ups depend on.
template <size_t N>
std::vector<FileTypeEntry> Load(const Row (&rows)[N]) {
  std::vector<FileTypeEntry> out;
  out.reserve(N);
  for (const Row& r : rows) {
    // LoadText is called only for a nonzero id; an empty result falls back to the row's English
    // description.
    std::string text = r.textId != 0 ? LoadText(r.textId) : std::string();
    out.push_back({r.code, text.empty() ? r.description : text, r.extension});
  }
  return out;
}

// Compares ASCII-style, one char at a time, after equal lengths; the unsigned char cast keeps
// toupper's argument in range for bytes above 0x7F. Example: "jpg" and "JPG" match, while "JPEG"
// fails at once on size.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The Load calls are listed in enum order, because Category and the look-ups index categories_ by
// the FileCategory value.
FileTypeCatalogue::FileTypeCatalogue()
    : categories_{Load(kMultimedia), Load(kGraphics), Load(kDocuments),
                  Load(kArchives),   Load(kEmail),    Load(kDatabases)},
      further_(Load(kFurther)) {}

// A function-local static is built once, and C++ makes that first initialisation happen only once
// even across threads. Descriptions keep the language current at that first call.
const FileTypeCatalogue& FileTypeCatalogue::Get() {
  static const FileTypeCatalogue catalogue;
  return catalogue;
}

// The category is used as an index unchecked, so it must be one of the six enum values.
std::string FileTypeCatalogue::CategoryName(FileCategory category) {
  return LoadText(kCategories[static_cast<size_t>(category)].textId);
}

const char* FileTypeCatalogue::CategorySampleName(FileCategory category) {
  return kCategories[static_cast<size_t>(category)].sample;
}

// Linear search over every row of every category; a code listed twice would return the earlier
// row.
const FileTypeEntry* FileTypeCatalogue::Find(int code) const {
  for (const auto& list : categories_)
    for (const FileTypeEntry& e : list)
      if (e.code == code) return &e;
  return nullptr;
}

std::string FileTypeCatalogue::Description(int code) const {
  const FileTypeEntry* e = Find(code);
  return e != nullptr ? e->description : std::string();
}

std::string FileTypeCatalogue::Extension(int code) const {
  const FileTypeEntry* e = Find(code);
  return e != nullptr ? e->extension : std::string();
}

// Matches whole extensions only. Example: "jpeg" does not equal the JPG row's "JPG", so the result
// is 0, although ExtensionsOf(kTypeJpg) lists JPEG.
int FileTypeCatalogue::TypeOfExtension(std::string_view extension) const {
  for (const auto& list : categories_)
    for (const FileTypeEntry& e : list)
      if (SameIgnoringCase(e.extension, extension)) return e.code;
  return 0;
}

// Narrows each UTF-16 unit to a char when it is ASCII. Example: u"Zip" becomes "Zip" and yields
// kTypeZip, while a NUL or any unit above 0x7F returns 0 at once.
int FileTypeCatalogue::TypeOfExtension(std::u16string_view extension) const {
  // Every listed extension is ASCII; anything else matches nothing.
  std::string ascii;
  for (char16_t c : extension) {
    if (c == 0 || c > 0x7F) return 0;
    ascii.push_back(static_cast<char>(c));
  }
  return TypeOfExtension(std::string_view(ascii));
}

// Leaves out the further list, so its codes are never part of the all-types selection.
std::vector<int> FileTypeCatalogue::AllTypes() const {
  std::vector<int> out;
  for (const auto& list : categories_)
    for (const FileTypeEntry& e : list) out.push_back(e.code);
  return out;
}

std::vector<int> FileTypeCatalogue::TypesOf(FileCategory category) const {
  std::vector<int> out;
  for (const FileTypeEntry& e : Category(category)) out.push_back(e.code);
  return out;
}

// A code found in the categories yields its own extension first. Any other code returns early with
// every further-list match, which is empty when it is listed nowhere. So the JPEG and HTML extras
// apply only to listed codes.
std::vector<std::string> FileTypeCatalogue::ExtensionsOf(int code) const {
  std::vector<std::string> out;
  if (const FileTypeEntry* listed = Find(code)) {
    out.push_back(listed->extension);
  } else {
    for (const FileTypeEntry& e : further_)
      if (e.code == code) out.push_back(e.extension);
    return out;
  }
  if (code == kTypeJpg) out.push_back("JPEG");
  if (code == kTypeHtm) out.push_back("HTML");
  return out;
}

}  // namespace signature
