// What scan shows of found files, open to the tests so that they can print
// made-up trees the way scan does.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "model/file_node.h"

namespace cli {

// One file as scan --json prints it: path, size, folder, deleted,
// attributes, the times it has, and "condition" (ConditionName's words)
// when its reader could tell it; the key is left out otherwise.
nlohmann::json ScanFileJson(const std::string& path, const CFileNode* node);

// The tree as scan prints it: size, modification time, condition ("-" when
// not known) and path, then the count of files and their size.
void PrintScanTable(CFileNode* root, const char* what, std::FILE* out);

}  // namespace cli
