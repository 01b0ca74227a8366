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

// Header-sized types.
std::unique_ptr<IRawFileAnalyser> MakeRiffAnalyser(int code);

}  // namespace signature
