// Tidying a found-files tree before anyone sees it: one folder for what
// several copies of one folder (or several made-up holders) collected, one
// node per file record, and no size beyond what the file's runs and its
// volume can give.
#pragma once

#include <cstdint>

#include "model/file_node.h"

// In every folder of the subtree of `root`: same-named sibling folders that
// stand for one folder become one (the later ones' children move into the
// first); a file met twice (same name, size, times and runs) is kept once;
// same-named sibling folders that stand for different folders stay apart,
// the later ones named "NAME (2)", "NAME (3)" so that neither the list nor
// the saved folders mix them. Iterative. Returns the nodes removed.
//
// Two folders stand for one when both are made-up holders of what could not
// be placed ("LostFiles" of two record tables, "LOST DIR"), or when both are
// real folders with the same creation time and the same first cluster (two
// copies of one record, an entry and its stale copy).
uint64_t MergeSameFolders(CFileNode* root);

// Cuts the size of every file below `root` whose size is more than its data
// can be: the runs are followed in order, and only as far as the volume
// reaches (`volumeEndSector`, one past its last sector, on the device the
// nodes' locations count from); holes count in full, resident data and
// compressed files are left as they are (their runs do not measure their
// size). Nothing is ever made larger than the volume. A cut record is marked
// ENTRY_SIZE_LIMITED. Returns the records cut.
uint64_t LimitImpossibleSizes(CFileNode* root, uint64_t volumeEndSector);
