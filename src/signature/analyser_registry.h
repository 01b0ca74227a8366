// Which analysers a pass runs: one for each group of selected file types.
#pragma once

#include <memory>
#include <vector>

#include "signature/raw_file_info.h"

namespace signature {

// Makes the analyser that recognises `code` (its own type code for the
// analysers that take one); null when that analyser does not exist yet.
using AnalyserMaker = std::unique_ptr<IRawFileAnalyser> (*)(int code);

// True when an analyser with own type code `ownCode` already recognises the
// selected type `code`: its own type, and every type of the family its code
// names in the analyser table (the compound-file analyser covers every
// compound-file type, the PDF one also Illustrator files, the ISO media, Ogg
// and Matroska ones their families).
bool AnalyserCovers(int ownCode, int code);

// The makers the factory runs for a type code, in order (at most two); empty
// for codes no analyser recognises.
std::vector<AnalyserMaker> AnalyserMakersFor(int code);

class AnalyserRegistry {
 public:
  // Deletes every analyser held, then, for each code in order, makes the
  // analysers of the first code of each group: a code that an analyser
  // already made covers is skipped, so the outcome depends on the order.
  void Refill(const std::vector<int>& selectedTypes);
  void Clear() { analysers_.clear(); }
  // Holds exactly these analysers, in this order.
  void Adopt(std::vector<std::unique_ptr<IRawFileAnalyser>> analysers) { analysers_ = std::move(analysers); }

  const std::vector<std::unique_ptr<IRawFileAnalyser>>& Analysers() const { return analysers_; }
  size_t Size() const { return analysers_.size(); }
  bool Empty() const { return analysers_.empty(); }

 private:
  std::vector<std::unique_ptr<IRawFileAnalyser>> analysers_;
};

}  // namespace signature
