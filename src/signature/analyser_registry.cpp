/*
 * Maps each recognised type code to the makers of its analysers and to its family, and rebuilds
 * the list of analysers for a selection of types. Refill goes through the selection in order. It
 * skips a type that an analyser already in the list covers, as judged by AnalyserCovers; otherwise
 * it runs the makers that AnalyserMakersFor returns for that type. The list depends only on the
 * selection passed to the latest Refill and on its order. An analyser covers a type when its own
 * type code equals that type, or equals the family the table lists for it.
 */
#include "signature/analyser_registry.h"

#include <algorithm>

#include "signature/analysers/analysers.h"
#include "signature/type_code.h"

namespace signature {
namespace {

// One row per type an analyser recognises: the analysers made when it is
// selected (a second one, if any, after the first) and the family it belongs
// to, named by the own code of the analyser that recognises the whole
// family: an analyser made for one type of a family already covers the
// others. A type alone is its own family. A null maker stands for an
// analyser this program does not have yet: the type is known, nothing is
// made for it.
struct AnalyserRow {
  TypeCode code;
  AnalyserMaker first;
  // Null in every row except the kTypeDoc and kTypeHtm rows.
  AnalyserMaker second;
  // Only AnalyserCovers reads this field, and only for the type being tested, never for the
  // analyser's own code.
  TypeCode family;
};

// RowOf scans these rows in order and stops at the first matching code, so the rows need not be
// sorted.
constexpr AnalyserRow kAnalysers[] = {
    {kType3gp, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeAdp, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeAni, MakeRiffAnalyser, nullptr, kTypeAni},
    {kTypeAi, MakePdfAnalyser, nullptr, kTypePdf},
    {kTypeAsf, MakeAsfAnalyser, nullptr, kTypeAsf},
    {kTypeAu, MakeAuAnalyser, nullptr, kTypeAu},
    {kTypeAvi, MakeRiffAnalyser, nullptr, kTypeAvi},
    {kTypeBmp, MakeBmpAnalyser, nullptr, kTypeBmp},
    {kTypeCab, MakeCabAnalyser, nullptr, kTypeCab},
    {kTypeCdr, MakeRiffAnalyser, nullptr, kTypeCdr},
    {kTypeChm, MakeChmAnalyser, nullptr, kTypeChm},
    {kTypeCorelCarc, MakeRiffAnalyser, nullptr, kTypeCorelCarc},
    {kTypeCmx, MakeRiffAnalyser, nullptr, kTypeCmx},
    {kTypeCrw, MakeCrwAnalyser, nullptr, kTypeCrw},
    {kTypeCorelCsl, MakeRiffAnalyser, nullptr, kTypeCorelCsl},
    {kTypeDbx, MakeDbxAnalyser, nullptr, kTypeDbx},
    // The compound-file Word format, then the older one.
    {kTypeDoc, MakeOLEAnalyser, MakeLowDocAnalyser, kTypeCompound},
    {kTypeDwg, MakeDwgAnalyser, nullptr, kTypeDwg},
    {kTypeDxf, MakeDxfAnalyser, nullptr, kTypeDxf},
    {kTypeEmf, MakeEmfAnalyser, nullptr, kTypeEmf},
    {kTypeEps, MakeEpsAnalyser, nullptr, kTypeEps},
    {kTypeFh11, MakeFh11Analyser, nullptr, kTypeFh11},
    {kTypeGif, MakeGifAnalyser, nullptr, kTypeGif},
    {kTypeGz, MakeGzAnalyser, nullptr, kTypeGz},
    {kTypeHtm, MakeHtmAnalyser, MakeUnicodeHtmAnalyser, kTypeHtm},  // HTML, then UTF-16 HTML
    {kTypeIco, MakeIcoAnalyser, nullptr, kTypeIco},
    {kTypeJpg, MakeJpgAnalyser, nullptr, kTypeJpg},
    {kTypeMax, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeMid, MakeMidAnalyser, nullptr, kTypeMid},
    {kTypeMdb, MakeMDBAnalyser, nullptr, kTypeMdb},  // Access (Jet and ACE)
    {kTypeCompoundOther, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeMov, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeMp3, MakeMp3Analyser, nullptr, kTypeMp3},
    {kTypeMp4, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeMpp, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeCompound, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeOne, MakeOneAnalyser, nullptr, kTypeOne},
    {kTypePdf, MakePdfAnalyser, nullptr, kTypePdf},
    {kTypePng, MakePngAnalyser, nullptr, kTypePng},
    {kTypePpt, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypePub, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypePsd, MakePsdAnalyser, nullptr, kTypePsd},
    {kTypePst, MakePstAnalyser, nullptr, kTypePst},
    {kTypeNativeContent, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeRar, MakeRarAnalyser, nullptr, kTypeRar},
    {kTypeRiff, MakeRiffAnalyser, nullptr, kTypeRiff},
    {kTypeRtf, MakeRtfAnalyser, nullptr, kTypeRtf},
    {kTypePerfectOfficeInfo, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeSwf, MakeSwfAnalyser, nullptr, kTypeSwf},
    {kTypeTar, MakeTarAnalyser, nullptr, kTypeTar},
    {kTypeTif, MakeTifAnalyser, nullptr, kTypeTif},
    {kTypeVsd, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeWav, MakeRiffAnalyser, nullptr, kTypeWav},
    {kTypePerfectOffice, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypePerfectOfficeBare, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeXls, MakeOLEAnalyser, nullptr, kTypeCompound},
    {kTypeZip, MakeZipAnalyser, nullptr, kTypeZip},
    {kType7z, Make7zAnalyser, nullptr, kType7z},
    {kTypeCr2, MakeTiffFiles, nullptr, kTypeCr2},
    {kTypeDng, MakeTiffFiles, nullptr, kTypeDng},
    {kTypeArw, MakeTiffFiles, nullptr, kTypeArw},
    {kTypeSr2, MakeTiffFiles, nullptr, kTypeSr2},
    {kTypeFlv, MakeFlvAnalyser, nullptr, kTypeFlv},
    {kTypeOgg, MakeOggAnalyser, nullptr, kTypeOgg},
    {kTypeOgm, MakeOggAnalyser, nullptr, kTypeOgg},
    {kTypeOgv, MakeOggAnalyser, nullptr, kTypeOgg},
    {kTypeMkv, MakeMkvAnalyser, nullptr, kTypeMkv},
    {kTypeWebm, MakeMkvAnalyser, nullptr, kTypeMkv},
    {kTypeEbml, MakeMkvAnalyser, nullptr, kTypeMkv},
    {kTypeMlv, MakeMlvAnalyser, nullptr, kTypeMlv},
    {kTypeAmr, MakeAmrAnalyser, nullptr, kTypeAmr},
    {kTypeDjv, MakeDjvAnalyser, nullptr, kTypeDjv},
    {kTypeDpx, MakeDpxAnalyser, nullptr, kTypeDpx},
    {kTypeFlp, MakeFlpAnalyser, nullptr, kTypeFlp},
    {kTypeXz, MakeXzAnalyser, nullptr, kTypeXz},
    {kTypeBz2, MakeBz2Analyser, nullptr, kTypeBz2},
    {kTypeSqlite, MakeSqliteAnalyser, nullptr, kTypeSqlite},
    {kTypeHeic, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeAvif, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeCr3, MakeIsoMediaAnalyser, nullptr, kTypeMp4},
    {kTypeFlac, MakeFlacAnalyser, nullptr, kTypeFlac},
    {kTypeWebp, MakeRiffAnalyser, nullptr, kTypeWebp},
};

// Null for a code that no row lists. AnalyserCovers then falls back to exact equality, and
// AnalyserMakersFor returns an empty list.
const AnalyserRow* RowOf(int code) {
  for (const AnalyserRow& row : kAnalysers)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace

// Coverage goes one way. AnalyserCovers(kTypeMp4, kTypeMov) is true because the kTypeMov row names
// kTypeMp4 as its family. AnalyserCovers(kTypeMov, kTypeMp4) is false, because the kTypeMp4 row
// names kTypeMp4 and the analyser's code kTypeMov differs.
bool AnalyserCovers(int ownCode, int code) {
  if (ownCode == code) return true;
  const AnalyserRow* row = RowOf(code);
  return row != nullptr && row->family == ownCode;
}

// At most two makers, the first before the second, with null makers left out. An unknown code
// gives none.
std::vector<AnalyserMaker> AnalyserMakersFor(int code) {
  std::vector<AnalyserMaker> out;
  if (const AnalyserRow* row = RowOf(code)) {
    if (row->first != nullptr) out.push_back(row->first);
    if (row->second != nullptr) out.push_back(row->second);
  }
  return out;
}

// Clearing first means that analysers from an earlier selection never count as covering. Worked
// case: with {kTypeMov, kTypeMp4}, kTypeMov meets an empty list, so its maker runs. kTypeMp4 is
// skipped only if that new analyser reports kTypeMp4 as its type code.
void AnalyserRegistry::Refill(const std::vector<int>& selectedTypes) {
  analysers_.clear();
  for (int code : selectedTypes) {
    // This check also drops a repeated code once an analyser reporting that code is in the list.
    const bool covered = std::any_of(analysers_.begin(), analysers_.end(),
                                     [code](const auto& a) { return AnalyserCovers(a->GetTypeCode(), code); });
    if (covered) continue;
    // A maker that returns null adds nothing and leaves the type uncovered. A later type of the
    // same family then still gets its own makers tried.
    for (AnalyserMaker make : AnalyserMakersFor(code))
      if (auto analyser = make(code)) analysers_.push_back(std::move(analyser));
  }
}

}  // namespace signature
