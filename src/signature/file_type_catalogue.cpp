#include "signature/file_type_catalogue.h"

#include <cctype>

#include "common/text.h"
#include "common/texts.h"

namespace signature {
namespace {

struct Row {
  int code;
  const char* extension;
  int textId;               // 0: the fixed description below
  const char* description;  // English; what text textId holds
};

// Per category, in the order the type tree shows them.
constexpr Row kMultimedia[] = {
    {1, "3GP", 110, "3GP Multimedia file(.3gp)"},
    {5, "ASF", 111, "Audio Streaming Format file(.asf)"},
    {6, "AU", 112, "AU file(.au)"},
    {7, "AVI", 113, "Audio Video Interleave file(.avi)"},
    {35, "MID", 114, "Musical Instrument Digital Interface file(.mid)"},
    {39, "MOV", 115, "MOV Multimedia file(.mov)"},
    {40, "MP3", 116, "MP3 Music file(.mp3)"},
    {41, "MP4", 117, "MP4 Multimedia file(.mp4)"},
    {57, "SWF", 118, "ShockWave Flash file(.swf)"},
    {62, "WAV", 119, "WAVE Multimedia file(.wav)"},
    {73, "FLV", 0, "Macromedia Flash Video file(.flv)"},
    {74, "OGG", 0, "OGG audio(.ogg)"},
    {76, "OGV", 0, "Ogg video file(.ogv)"},
    {75, "OGM", 0, "Ogg video file(.ogm)"},
    {77, "MKV", 0, "matroska file(.mkv)"},
    {78, "WEBM", 0, "webm file(.webm)"},
    {79, "EBML", 0, "ebml file(.ebml)"},
    {80, "MLV", 0, "Magic Lantern Video(.mlv)"},
    {81, "AMR", 0, "Adaptive Multi-Rate(.amr)"},
    {84, "FLP", 0, "Fruity Loop file(.flp)"},
    {95, "FLAC", 1526, "FLAC lossless audio file(.flac)"},
};
constexpr Row kGraphics[] = {
    {34, "MAX", 121, "3d Studio Max file(.max)"},
    {4, "AI", 123, "Adobe Illustrator file(.ai)"},
    {8, "BMP", 124, "Bitmap file(.bmp)"},
    {10, "CDR", 125, "COREL Draw file(.cdr)"},
    {13, "CMX", 127, "Corel Draw Vector Image file(.cmx)"},
    {21, "DWG", 130, "AutoCAD Drawing file(.dwg)"},
    {22, "DXF", 131, "AutoCad DX File(.dxf)"},
    {23, "EMF", 132, "Enhanced Metafile(.emf)"},
    {24, "EPS", 133, "Encapsulated Postscript file(.eps)"},
    {26, "FH11", 134, "Freehand 10 file(.fh11)"},
    {27, "GIF", 135, "GIF graphics file(.gif)"},
    {31, "ICO", 136, "Icon file(.ico)"},
    {32, "JPG", 137, "JPEG Graphics file(.jpg.jpeg)"},
    {46, "PNG", 138, "Portable Network Graphic file(.png)"},
    {49, "PSD", 139, "Adobe Photoshop file(.psd)"},
    {15, "CRW", 128, "Canon Raw graphics file(.crw)"},
    {69, "CR2", 0, "Cannon raw image(.cr2)"},
    {71, "ARW", 0, "Sony raw image(.arw)"},
    {72, "SR2", 0, "Sony raw image(.sr2)"},
    {70, "DNG", 0, "Cannon raw image(.dng)"},
    {59, "TIF", 143, "Tagged Image File(.tif)"},
    {83, "DPX", 0, "Cineon image file(.dpx)"},
    {92, "HEIC", 1523, "HEIF/HEIC image file(.heic)"},
    {93, "AVIF", 1524, "AV1 image file(.avif)"},
    {94, "CR3", 1525, "Canon raw image, ISO media format(.cr3)"},
    {96, "WEBP", 1527, "WebP image file(.webp)"},
};
constexpr Row kDocuments[] = {
    {20, "DOC", 144, "Microsoft Word Document(.doc)"},
    {11, "CHM", 161, "CHM file(.chm)"},
    {30, "HTM", 146, "HTML Documents file(.htm/.html)"},
    {42, "MPP", 148, "Microsoft Project file(.mpp)"},
    {44, "ONE", 149, "Microsoft OneNote file(.one)"},
    {45, "PDF", 150, "Adobe Portable Document(.pdf)"},
    {47, "PPT", 151, "Microsoft PowerPoint Presentation file(.ppt)"},
    {48, "PUB", 152, "Microsoft Publisher Document(.pub)"},
    {55, "RTF", 153, "Rich Text Document(.rtf)"},
    {61, "VSD", 155, "Microsoft Visio Drawing(.vsd)"},
    {66, "XLS", 158, "Microsoft Excel XML Documents(.xls)"},
    {82, "DJV", 0, "DjVu file(.djv)"},
};
constexpr Row kArchives[] = {
    {9, "CAB", 160, "Cabinet file(.cab)"},
    {28, "GZ", 163, "GZIP compression file(.gz)"},
    {53, "RAR", 165, "RAR compression file(.rar)"},
    {58, "TAR", 166, "TAR archive file(.tar)"},
    {67, "ZIP", 167, "Zip compression file(.zip)"},
    {68, "7Z", 0, "7zip archive file(.7z)"},
    {89, "XZ", 1520, "XZ compression file(.xz)"},
    {90, "BZ2", 1521, "BZIP2 compression file(.bz2)"},
};
constexpr Row kEmail[] = {
    {18, "DBX", 168, "Outlook Express Email file(.dbx)"},
    {51, "PST", 169, "Outlook Email file(.pst)"},
};
constexpr Row kDatabases[] = {
    {2, "ADP", 170, "Access Project file(.adp)"},
    {36, "MDB", 171, "Access Database file(.mdb)"},
    {91, "SQLITE", 1522, "SQLite database file(.sqlite)"},
};
constexpr Row kFurther[] = {
    {87, "XLSX", 0, "Microsoft Excel XML Documents(.xlsx)"},
    {88, "DOCX", 0, "Microsoft Word Document(.docx)"},
    {86, "WMV", 0, "(.wmv)"},
};

struct CategoryInfo {
  int textId;
  const char* sample;
};
constexpr CategoryInfo kCategories[kCategoryCount] = {
    {176, "file.wav"}, {173, "file.bmp"}, {174, "file.doc"}, {175, "file.cab"}, {177, "file.pst"}, {178, "file.mdb"},
};

template <size_t N>
std::vector<FileTypeEntry> Load(const Row (&rows)[N]) {
  std::vector<FileTypeEntry> out;
  out.reserve(N);
  for (const Row& r : rows) {
    std::string text = r.textId != 0 ? LoadText(r.textId) : std::string();
    out.push_back({r.code, text.empty() ? r.description : text, r.extension});
  }
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

FileTypeCatalogue::FileTypeCatalogue()
    : categories_{Load(kMultimedia), Load(kGraphics), Load(kDocuments),
                  Load(kArchives),   Load(kEmail),    Load(kDatabases)},
      further_(Load(kFurther)) {}

const FileTypeCatalogue& FileTypeCatalogue::Get() {
  static const FileTypeCatalogue catalogue;
  return catalogue;
}

std::string FileTypeCatalogue::CategoryName(FileCategory category) {
  return LoadText(kCategories[static_cast<size_t>(category)].textId);
}

const char* FileTypeCatalogue::CategorySampleName(FileCategory category) {
  return kCategories[static_cast<size_t>(category)].sample;
}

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

int FileTypeCatalogue::TypeOfExtension(std::string_view extension) const {
  for (const auto& list : categories_)
    for (const FileTypeEntry& e : list)
      if (SameIgnoringCase(e.extension, extension)) return e.code;
  return 0;
}

int FileTypeCatalogue::TypeOfExtension(std::u16string_view extension) const {
  // Every listed extension is ASCII; anything else matches nothing.
  std::string ascii;
  for (char16_t c : extension) {
    if (c == 0 || c > 0x7F) return 0;
    ascii.push_back(static_cast<char>(c));
  }
  return TypeOfExtension(std::string_view(ascii));
}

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

std::vector<std::string> FileTypeCatalogue::ExtensionsOf(int code) const {
  std::vector<std::string> out;
  if (const FileTypeEntry* listed = Find(code)) {
    out.push_back(listed->extension);
  } else {
    for (const FileTypeEntry& e : further_)
      if (e.code == code) out.push_back(e.extension);
    return out;
  }
  if (code == 32) out.push_back("JPEG");
  if (code == 30) out.push_back("HTML");
  return out;
}

}  // namespace signature
