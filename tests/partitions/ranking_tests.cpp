// Ranking the partition candidates of a pass.
#include <gtest/gtest.h>

#include <memory>

#include "fat/fat_partition_info.h"
#include "model/partition_info.h"
#include "partitions/candidate_ranking.h"

namespace {

// A candidate whose whole score is `score` (structure score only).
std::unique_ptr<CSearchedPartitionInfo> Candidate(uint64_t score, bool fat = false) {
  std::unique_ptr<CSearchedPartitionInfo> c =
      fat ? std::make_unique<fat::CFATSearchedPartitionInfo>() : std::make_unique<CSearchedPartitionInfo>();
  c->structureScore = score;
  return c;
}

TEST(CandidateRanking, RanksAreLogScaledAgainstTheBest) {
  struct Case {
    std::vector<uint64_t> scores;
    std::vector<double> ranks;
  };
  // The ranks are log10 ratios worked out by hand: log(10)/log(100) is 1/2,
  // log(10)/log(1000) is 1/3, log10(2)/3 is 0.30103/3; a score of 1 counts
  // as 1 beside log(100), that is log10(e)/2.
  const Case cases[] = {
      {{7}, {1.0}},
      {{1}, {1.0}},
      {{100, 10, 1}, {1.0, 0.5, 0.2171472409516259}},
      {{10, 1000, 2}, {1.0 / 3, 1.0, 0.1003433318879937}},
      {{0, 50}, {0.0, 1.0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    PartitionInfoList list;
    for (uint64_t s : c.scores) list.push_back(Candidate(s));
    RankCandidates(list);
    ASSERT_EQ(list.size(), c.ranks.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_NEAR(list[i]->rank, c.ranks[i], 1e-9) << i;
  }
}

TEST(CandidateRanking, EvidenceCountsWeighFoldersFifteenFiles) {
  PartitionInfoList list;
  list.push_back(Candidate(0));
  list.push_back(Candidate(0));
  list[0]->folderMatchVotes = 1;  // 2 * 15
  list[1]->filesMatchCount = 15;  // 2 * 15
  RankCandidates(list);
  EXPECT_DOUBLE_EQ(list[0]->rank, list[1]->rank);
  // Hostile counts saturate instead of wrapping to a small score.
  list[1]->folderMatchVotes = UINT64_MAX / 2;
  RankCandidates(list);
  EXPECT_DOUBLE_EQ(list[1]->rank, 1.0);
  EXPECT_LT(list[0]->rank, 0.2);
}

TEST(CandidateRanking, SortKeepsFatBeforeNtfsOnTiesAndZeroLast) {
  PartitionInfoList list;
  list.push_back(Candidate(0, true));
  list.push_back(Candidate(40, true));
  list.push_back(Candidate(100, false));
  list.push_back(Candidate(40, false));
  auto* fat40 = list[1].get();
  auto* ntfs40 = list[3].get();
  RankCandidates(list);
  SortCandidates(list);
  EXPECT_EQ(list[0]->structureScore, 100u);
  EXPECT_EQ(list[1].get(), fat40);
  EXPECT_EQ(list[2].get(), ntfs40);
  EXPECT_EQ(list[3]->rank, 0.0);
  PartitionInfoList empty;
  SortCandidates(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
