// The makers of the file-type analysers, one file each in this folder.
//
// Every analyser has the same shape: a final class in its file's anonymous
// namespace that registers its signatures, checks a header from the 512
// bytes of the candidate sector alone, and, where the header does not state
// the length, walks the file through a RawBlockReader or RawRangeReader.
// The argument is the type code the analyser is made for; only the
// camera-raw analyser takes it as its own code.
#pragma once

#include <memory>

#include "signature/raw_file_info.h"

namespace signature {

// Header-sized types, by own type code.
std::unique_ptr<IRawFileAnalyser> MakeAuAnalyser(int code);      // 6
std::unique_ptr<IRawFileAnalyser> MakeBmpAnalyser(int code);     // 8
std::unique_ptr<IRawFileAnalyser> MakeCabAnalyser(int code);     // 9
std::unique_ptr<IRawFileAnalyser> MakeChmAnalyser(int code);     // 11
std::unique_ptr<IRawFileAnalyser> MakeDbxAnalyser(int code);     // 18
std::unique_ptr<IRawFileAnalyser> MakeLowDocAnalyser(int code);  // 20
std::unique_ptr<IRawFileAnalyser> MakeEmfAnalyser(int code);     // 23
std::unique_ptr<IRawFileAnalyser> MakeEpsAnalyser(int code);     // 24
std::unique_ptr<IRawFileAnalyser> MakeGzAnalyser(int code);      // 28
std::unique_ptr<IRawFileAnalyser> MakeIcoAnalyser(int code);     // 31 (cursors: 17)
std::unique_ptr<IRawFileAnalyser> MakeOneAnalyser(int code);     // 44
std::unique_ptr<IRawFileAnalyser> MakePstAnalyser(int code);     // 51
std::unique_ptr<IRawFileAnalyser> MakeRiffAnalyser(int code);    // 54 (WebP: 96)
std::unique_ptr<IRawFileAnalyser> MakeSwfAnalyser(int code);     // 57
std::unique_ptr<IRawFileAnalyser> MakeDjvAnalyser(int code);     // 82
std::unique_ptr<IRawFileAnalyser> MakeDpxAnalyser(int code);     // 83
std::unique_ptr<IRawFileAnalyser> MakeFlpAnalyser(int code);     // 84

// Archives, by own type code.
std::unique_ptr<IRawFileAnalyser> MakeRarAnalyser(int code);     // 53
std::unique_ptr<IRawFileAnalyser> MakeTarAnalyser(int code);     // 58
std::unique_ptr<IRawFileAnalyser> MakeZipAnalyser(int code);     // 67
std::unique_ptr<IRawFileAnalyser> Make7zAnalyser(int code);      // 68
std::unique_ptr<IRawFileAnalyser> MakeXzAnalyser(int code);      // 89
std::unique_ptr<IRawFileAnalyser> MakeBz2Analyser(int code);     // 90
std::unique_ptr<IRawFileAnalyser> MakeSqliteAnalyser(int code);  // 91

// Compound files: 2, 20, 34, 38, 42, 43, 47, 48, 52, 56, 61, 63, 64, 66 (own
// code 43), told apart by their directory.
std::unique_ptr<IRawFileAnalyser> MakeOLEAnalyser(int code);
// Access databases, Jet and ACE.
std::unique_ptr<IRawFileAnalyser> MakeMDBAnalyser(int code);     // 36
// Audio and video.
std::unique_ptr<IRawFileAnalyser> MakeAsfAnalyser(int code);     // 5
std::unique_ptr<IRawFileAnalyser> MakeFlvAnalyser(int code);     // 73
// The ISO base media family: 1, 39, 41, 92, 93, 94 (own code 41).
std::unique_ptr<IRawFileAnalyser> MakeIsoMediaAnalyser(int code);
// Matroska, WebM and other EBML documents: 77, 78, 79 (own code 77).
std::unique_ptr<IRawFileAnalyser> MakeMkvAnalyser(int code);
// Ogg: 74, 75, 76 (own code 74).
std::unique_ptr<IRawFileAnalyser> MakeOggAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeMidAnalyser(int code);     // 35
std::unique_ptr<IRawFileAnalyser> MakeMp3Analyser(int code);     // 40
std::unique_ptr<IRawFileAnalyser> MakeMlvAnalyser(int code);     // 80
std::unique_ptr<IRawFileAnalyser> MakeAmrAnalyser(int code);     // 81
std::unique_ptr<IRawFileAnalyser> MakeFlacAnalyser(int code);    // 95

// Text documents and drawings, by own type code.
// PDF: 45, and 4 for the Illustrator files among them (own code 45).
std::unique_ptr<IRawFileAnalyser> MakePdfAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeRtfAnalyser(int code);          // 55
std::unique_ptr<IRawFileAnalyser> MakeHtmAnalyser(int code);          // 30
std::unique_ptr<IRawFileAnalyser> MakeUnicodeHtmAnalyser(int code);   // 30 (UTF-16)
std::unique_ptr<IRawFileAnalyser> MakeDxfAnalyser(int code);          // 22
std::unique_ptr<IRawFileAnalyser> MakeDwgAnalyser(int code);          // 21
std::unique_ptr<IRawFileAnalyser> MakeFh11Analyser(int code);         // 26

// Images.
std::unique_ptr<IRawFileAnalyser> MakeCrwAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeGifAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeJpgAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakePngAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakePsdAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeTifAnalyser(int code);
// The camera-raw types 69 to 72: the code is the analyser's own.
std::unique_ptr<IRawFileAnalyser> MakeTiffFiles(int code);

}  // namespace signature
