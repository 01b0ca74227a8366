#include "signature/analyser_registry.h"

#include <algorithm>
#include <initializer_list>

#include "signature/analysers/analysers.h"

namespace signature {
namespace {

struct FactoryRow {
  int code;
  AnalyserMaker first;
  AnalyserMaker second;
};

// Every type code an analyser recognises. A null maker stands for an
// analyser this program does not have yet: the code is known, nothing is
// made for it.
constexpr FactoryRow kFactory[] = {
    {1, MakeIsoMediaAnalyser, nullptr},
    {2, MakeOLEAnalyser, nullptr},  // compound files: ADP
    {3, MakeRiffAnalyser, nullptr},
    {4, MakePdfAnalyser, nullptr},  // PDF (Illustrator)
    {5, MakeAsfAnalyser, nullptr},
    {6, MakeAuAnalyser, nullptr},
    {7, MakeRiffAnalyser, nullptr},
    {8, MakeBmpAnalyser, nullptr},
    {9, MakeCabAnalyser, nullptr},
    {10, MakeRiffAnalyser, nullptr},
    {11, MakeChmAnalyser, nullptr},
    {12, MakeRiffAnalyser, nullptr},
    {13, MakeRiffAnalyser, nullptr},
    {15, MakeCrwAnalyser, nullptr},
    {16, MakeRiffAnalyser, nullptr},
    {18, MakeDbxAnalyser, nullptr},
    {20, MakeOLEAnalyser, MakeLowDocAnalyser},  // compound-file Word, then the older Word format
    {21, MakeDwgAnalyser, nullptr},
    {22, MakeDxfAnalyser, nullptr},
    {23, MakeEmfAnalyser, nullptr},
    {24, MakeEpsAnalyser, nullptr},
    {26, MakeFh11Analyser, nullptr},  // FreeHand
    {27, MakeGifAnalyser, nullptr},
    {28, MakeGzAnalyser, nullptr},
    {30, MakeHtmAnalyser, MakeUnicodeHtmAnalyser},  // HTML, then UTF-16 HTML
    {31, MakeIcoAnalyser, nullptr},
    {32, MakeJpgAnalyser, nullptr},
    {34, MakeOLEAnalyser, nullptr},  // compound files: MAX
    {35, MakeMidAnalyser, nullptr},
    {36, MakeMDBAnalyser, nullptr},  // Access (Jet and ACE)
    {38, MakeOLEAnalyser, nullptr},  // compound files
    {39, MakeIsoMediaAnalyser, nullptr},
    {40, MakeMp3Analyser, nullptr},
    {41, MakeIsoMediaAnalyser, nullptr},
    {42, MakeOLEAnalyser, nullptr},  // compound files: MPP
    {43, MakeOLEAnalyser, nullptr},  // compound files
    {44, MakeOneAnalyser, nullptr},
    {45, MakePdfAnalyser, nullptr},
    {46, MakePngAnalyser, nullptr},
    {47, MakeOLEAnalyser, nullptr},  // compound files: PPT
    {48, MakeOLEAnalyser, nullptr},  // compound files: PUB
    {49, MakePsdAnalyser, nullptr},
    {51, MakePstAnalyser, nullptr},
    {52, MakeOLEAnalyser, nullptr},  // compound files
    {53, MakeRarAnalyser, nullptr},
    {54, MakeRiffAnalyser, nullptr},
    {55, MakeRtfAnalyser, nullptr},
    {56, MakeOLEAnalyser, nullptr},  // compound files
    {57, MakeSwfAnalyser, nullptr},
    {58, MakeTarAnalyser, nullptr},
    {59, MakeTifAnalyser, nullptr},
    {61, MakeOLEAnalyser, nullptr},  // compound files: VSD
    {62, MakeRiffAnalyser, nullptr},
    {63, MakeOLEAnalyser, nullptr},  // compound files
    {64, MakeOLEAnalyser, nullptr},  // compound files
    {66, MakeOLEAnalyser, nullptr},  // compound files: XLS
    {67, MakeZipAnalyser, nullptr},
    {68, Make7zAnalyser, nullptr},
    {69, MakeTiffFiles, nullptr},
    {70, MakeTiffFiles, nullptr},
    {71, MakeTiffFiles, nullptr},
    {72, MakeTiffFiles, nullptr},
    {73, MakeFlvAnalyser, nullptr},
    {74, MakeOggAnalyser, nullptr},
    {75, MakeOggAnalyser, nullptr},
    {76, MakeOggAnalyser, nullptr},
    {77, MakeMkvAnalyser, nullptr},
    {78, MakeMkvAnalyser, nullptr},
    {79, MakeMkvAnalyser, nullptr},
    {80, MakeMlvAnalyser, nullptr},
    {81, MakeAmrAnalyser, nullptr},
    {82, MakeDjvAnalyser, nullptr},
    {83, MakeDpxAnalyser, nullptr},
    {84, MakeFlpAnalyser, nullptr},
    {89, MakeXzAnalyser, nullptr},
    {90, MakeBz2Analyser, nullptr},
    {91, MakeSqliteAnalyser, nullptr},
    {92, MakeIsoMediaAnalyser, nullptr},  // HEIC
    {93, MakeIsoMediaAnalyser, nullptr},  // AVIF
    {94, MakeIsoMediaAnalyser, nullptr},  // CR3
    {95, MakeFlacAnalyser, nullptr},
    {96, MakeRiffAnalyser, nullptr},      // WebP
};

bool In(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool AnalyserCovers(int ownCode, int code) {
  switch (ownCode) {
    case 43:
      return In(code, {2, 20, 34, 38, 42, 43, 47, 48, 52, 56, 61, 63, 64, 66});
    case 45:
      return code == 45 || code == 4;
    case 41:
      return In(code, {1, 39, 41, 92, 93, 94});
    case 74:
      return In(code, {74, 75, 76});
    case 77:
      return In(code, {77, 78, 79});
    default:
      return ownCode == code;
  }
}

std::vector<AnalyserMaker> AnalyserMakersFor(int code) {
  std::vector<AnalyserMaker> out;
  for (const FactoryRow& row : kFactory) {
    if (row.code != code) continue;
    if (row.first != nullptr) out.push_back(row.first);
    if (row.second != nullptr) out.push_back(row.second);
  }
  return out;
}

void AnalyserRegistry::Refill(const std::vector<int>& selectedTypes) {
  analysers_.clear();
  for (int code : selectedTypes) {
    const bool covered = std::any_of(analysers_.begin(), analysers_.end(),
                                     [code](const auto& a) { return AnalyserCovers(a->GetTypeCode(), code); });
    if (covered) continue;
    for (AnalyserMaker make : AnalyserMakersFor(code))
      if (auto analyser = make(code)) analysers_.push_back(std::move(analyser));
  }
}

}  // namespace signature
