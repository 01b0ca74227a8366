// One ranked list of the partition candidates of a whole-volume pass.
#pragma once

#include "model/partition_info.h"

// Turns every candidate's evidence into a rank in [0, 1]: the score
// 2 * (15 * folder votes + matched files) + structure score, compressed
// logarithmically and divided by the best one's, so the best candidate
// ranks 1.0 and a tenth of its score still ranks well above 0.1.
void RankCandidates(PartitionInfoList& candidates);

// Highest rank first; equal ranks keep their order (the FAT scanner's
// candidates before the NTFS scanner's, each scanner's own order otherwise).
void SortCandidates(PartitionInfoList& candidates);

// RankCandidates, then SortCandidates: the one ranked list of a pass.
void RankAndSortCandidates(PartitionInfoList& candidates);
