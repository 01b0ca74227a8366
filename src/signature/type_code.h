// The file-type codes: one name for each number a hit, a selection or a
// type folder carries.
#pragma once

#include <cstdint>

namespace signature {

// The numbers are stored with every hit and named in the front ends'
// selections, so a number never changes and is never given to another type;
// a new type takes the next free one. Gaps are numbers no type uses.
// Every type an analyser recognises has its row in the analyser table
// (analyser_registry.cpp); the types a user can select have theirs in the
// catalogue (file_type_catalogue.cpp).
enum TypeCode : int32_t {
  kType3gp = 1,
  kTypeAdp = 2,  // Access project (a compound file)
  kTypeAni = 3,  // animated cursor (RIFF "ACON")
  kTypeAi = 4,   // Illustrator (a PDF)
  kTypeAsf = 5,
  kTypeAu = 6,
  kTypeAvi = 7,
  kTypeBmp = 8,
  kTypeCab = 9,
  kTypeCdr = 10,  // Corel Draw (RIFF "CDR7" to "CDRC")
  kTypeChm = 11,
  kTypeCorelCarc = 12,  // RIFF "CARC"
  kTypeCmx = 13,
  kTypeCrw = 15,
  kTypeCorelCsl = 16,  // RIFF "CSL2"
  kTypeCur = 17,
  kTypeDbx = 18,
  kTypeDoc = 20,
  kTypeDwg = 21,
  kTypeDxf = 22,
  kTypeEmf = 23,
  kTypeEps = 24,
  kTypeFh11 = 26,
  kTypeGif = 27,
  kTypeGz = 28,
  kTypeHtm = 30,
  kTypeIco = 31,
  kTypeJpg = 32,
  kTypeMax = 34,  // 3ds Max scene (a compound file)
  kTypeMid = 35,
  kTypeMdb = 36,
  kTypeCompoundOther = 38,  // a compound file of no known kind
  kTypeMov = 39,
  kTypeMp3 = 40,
  kTypeMp4 = 41,
  kTypeMpp = 42,
  kTypeCompound = 43,  // a compound file not yet told apart by its directory
  kTypeOne = 44,
  kTypePdf = 45,
  kTypePng = 46,
  kTypePpt = 47,
  kTypePub = 48,
  kTypePsd = 49,
  kTypePst = 51,
  kTypeNativeContent = 52,  // compound file "NativeContent_MAIN"
  kTypeRar = 53,
  kTypeRiff = 54,  // a RIFF container of no known form
  kTypeRtf = 55,
  kTypePerfectOfficeInfo = 56,  // PerfectOffice compound file with summary information
  kTypeSwf = 57,
  kTypeTar = 58,
  kTypeTif = 59,
  kTypeVsd = 61,
  kTypeWav = 62,
  kTypePerfectOffice = 63,      // PerfectOffice compound file
  kTypePerfectOfficeBare = 64,  // PerfectOffice compound file whose root has no class
  kTypeXls = 66,
  kTypeZip = 67,
  kType7z = 68,
  kTypeCr2 = 69,
  kTypeDng = 70,
  kTypeArw = 71,
  kTypeSr2 = 72,
  kTypeFlv = 73,
  kTypeOgg = 74,
  kTypeOgm = 75,
  kTypeOgv = 76,
  kTypeMkv = 77,
  kTypeWebm = 78,
  kTypeEbml = 79,
  kTypeMlv = 80,
  kTypeAmr = 81,
  kTypeDjv = 82,
  kTypeDpx = 83,
  kTypeFlp = 84,
  kTypeWmv = 86,
  kTypeXlsx = 87,
  kTypeDocx = 88,
  kTypeXz = 89,
  kTypeBz2 = 90,
  kTypeSqlite = 91,
  kTypeHeic = 92,
  kTypeAvif = 93,
  kTypeCr3 = 94,
  kTypeFlac = 95,
  kTypeWebp = 96,
};

}  // namespace signature
