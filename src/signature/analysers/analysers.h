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
#include "signature/type_code.h"

namespace signature {

// Header-sized types, by own type code.
std::unique_ptr<IRawFileAnalyser> MakeAuAnalyser(int code);      // kTypeAu
std::unique_ptr<IRawFileAnalyser> MakeBmpAnalyser(int code);     // kTypeBmp
std::unique_ptr<IRawFileAnalyser> MakeCabAnalyser(int code);     // kTypeCab
std::unique_ptr<IRawFileAnalyser> MakeChmAnalyser(int code);     // kTypeChm
std::unique_ptr<IRawFileAnalyser> MakeDbxAnalyser(int code);     // kTypeDbx
std::unique_ptr<IRawFileAnalyser> MakeLowDocAnalyser(int code);  // kTypeDoc
std::unique_ptr<IRawFileAnalyser> MakeEmfAnalyser(int code);     // kTypeEmf
std::unique_ptr<IRawFileAnalyser> MakeEpsAnalyser(int code);     // kTypeEps
std::unique_ptr<IRawFileAnalyser> MakeGzAnalyser(int code);      // kTypeGz
std::unique_ptr<IRawFileAnalyser> MakeIcoAnalyser(int code);     // kTypeIco (cursors: kTypeCur)
std::unique_ptr<IRawFileAnalyser> MakeOneAnalyser(int code);     // kTypeOne
std::unique_ptr<IRawFileAnalyser> MakePstAnalyser(int code);     // kTypePst
std::unique_ptr<IRawFileAnalyser> MakeRiffAnalyser(int code);    // kTypeRiff (WebP: kTypeWebp)
std::unique_ptr<IRawFileAnalyser> MakeSwfAnalyser(int code);     // kTypeSwf
std::unique_ptr<IRawFileAnalyser> MakeDjvAnalyser(int code);     // kTypeDjv
std::unique_ptr<IRawFileAnalyser> MakeDpxAnalyser(int code);     // kTypeDpx
std::unique_ptr<IRawFileAnalyser> MakeFlpAnalyser(int code);     // kTypeFlp

// Archives, by own type code.
std::unique_ptr<IRawFileAnalyser> MakeRarAnalyser(int code);     // kTypeRar
std::unique_ptr<IRawFileAnalyser> MakeTarAnalyser(int code);     // kTypeTar
std::unique_ptr<IRawFileAnalyser> MakeZipAnalyser(int code);     // kTypeZip
std::unique_ptr<IRawFileAnalyser> Make7zAnalyser(int code);      // kType7z
std::unique_ptr<IRawFileAnalyser> MakeXzAnalyser(int code);      // kTypeXz
std::unique_ptr<IRawFileAnalyser> MakeBz2Analyser(int code);     // kTypeBz2
std::unique_ptr<IRawFileAnalyser> MakeSqliteAnalyser(int code);  // kTypeSqlite

// Compound files: the kTypeCompound family (own code kTypeCompound), told
// apart by their directory.
std::unique_ptr<IRawFileAnalyser> MakeOLEAnalyser(int code);
// Access databases, Jet and ACE.
std::unique_ptr<IRawFileAnalyser> MakeMDBAnalyser(int code);     // kTypeMdb
// Audio and video.
std::unique_ptr<IRawFileAnalyser> MakeAsfAnalyser(int code);     // kTypeAsf
std::unique_ptr<IRawFileAnalyser> MakeFlvAnalyser(int code);     // kTypeFlv
// The ISO base media family (own code kTypeMp4).
std::unique_ptr<IRawFileAnalyser> MakeIsoMediaAnalyser(int code);
// Matroska, WebM and other EBML documents (own code kTypeMkv).
std::unique_ptr<IRawFileAnalyser> MakeMkvAnalyser(int code);
// Ogg (own code kTypeOgg).
std::unique_ptr<IRawFileAnalyser> MakeOggAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeMidAnalyser(int code);     // kTypeMid
std::unique_ptr<IRawFileAnalyser> MakeMp3Analyser(int code);     // kTypeMp3
std::unique_ptr<IRawFileAnalyser> MakeMlvAnalyser(int code);     // kTypeMlv
std::unique_ptr<IRawFileAnalyser> MakeAmrAnalyser(int code);     // kTypeAmr
std::unique_ptr<IRawFileAnalyser> MakeFlacAnalyser(int code);    // kTypeFlac

// Text documents and drawings, by own type code.
// PDF, and kTypeAi for the Illustrator files among them (own code kTypePdf).
std::unique_ptr<IRawFileAnalyser> MakePdfAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeRtfAnalyser(int code);          // kTypeRtf
std::unique_ptr<IRawFileAnalyser> MakeHtmAnalyser(int code);          // kTypeHtm
std::unique_ptr<IRawFileAnalyser> MakeUnicodeHtmAnalyser(int code);   // kTypeHtm (UTF-16)
std::unique_ptr<IRawFileAnalyser> MakeDxfAnalyser(int code);          // kTypeDxf
std::unique_ptr<IRawFileAnalyser> MakeDwgAnalyser(int code);          // kTypeDwg
std::unique_ptr<IRawFileAnalyser> MakeFh11Analyser(int code);         // kTypeFh11

// Images.
std::unique_ptr<IRawFileAnalyser> MakeCrwAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeGifAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeJpgAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakePngAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakePsdAnalyser(int code);
std::unique_ptr<IRawFileAnalyser> MakeTifAnalyser(int code);
// The camera-raw types kTypeCr2 to kTypeSr2: the code is the analyser's own.
std::unique_ptr<IRawFileAnalyser> MakeTiffFiles(int code);

}  // namespace signature
