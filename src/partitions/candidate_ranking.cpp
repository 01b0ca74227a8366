/*
 * Turns each candidate's evidence into a rank relative to the best score, then orders the list by
 * rank. The first pass must find the best score before the second can divide by it. Null entries
 * get no rank.
 */
#include "partitions/candidate_ranking.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace {

// Scores are 64-bit; evidence counts from a hostile disk are large but the
// sum saturates rather than wraps.
uint64_t Score(const CSearchedPartitionInfo& c) {
  const uint64_t evidence = SaturatingAdd(SaturatingMul(15, c.folderMatchVotes), c.filesMatchCount);
  return SaturatingAdd(SaturatingMul(2, evidence), c.structureScore);
}

// Logarithm from 2 up, identity below, so scores 0 and 1 stay 0 and 1. For example, 100 against a
// best of 1000 ranks 4.61 / 6.91 ≈ 0.67.
double Compress(uint64_t x) { return x >= 2 ? std::log(static_cast<double>(x)) : static_cast<double>(x); }

}  // namespace

void RankCandidates(PartitionInfoList& candidates) {
  uint64_t best = 0;
  for (const auto& c : candidates)
    if (c) best = std::max(best, Score(*c));
  // When the best score is below 2, the divisor is 1: a best of 1 ranks 1.0, and all-zero scores
  // rank 0.
  const double denominator = best >= 2 ? Compress(best) : 1.0;
  for (auto& c : candidates)
    if (c) c->rank = Compress(Score(*c)) / denominator;
}

void SortCandidates(PartitionInfoList& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    // Null entries compare as -1, below every real rank, so they sink to the end.
    const double ra = a ? a->rank : -1.0, rb = b ? b->rank : -1.0;
    return ra > rb;
  });
}

void RankAndSortCandidates(PartitionInfoList& candidates) {
  RankCandidates(candidates);
  SortCandidates(candidates);
}
