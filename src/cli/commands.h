// The subcommands: list, scan, deep-scan and recover.
#pragma once

#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// What deep-scan and recover --deep ask of the deep scan.
struct DeepArgs {
  std::string types;         // as the user wrote --types; empty: the default selection
  bool signatureOnly = false;
  int candidate = 0;         // 0: the candidate that stands for the volume
  bool wholeDisk = false;    // VOLUME is a whole disk or image, read as it stands
};

// Which of the found files recover saves: all, or those that match.
struct RecoverFilter {
  std::string nameMask;                 // empty: every name
  std::vector<std::string> extensions;  // empty: every type
  bool intactOnly = false;              // leave out deleted files known to be partly or wholly overwritten
};

int RunList(const std::vector<std::string>& images, bool images_only, bool json);
int RunScanCommand(const std::string& volume, const std::vector<std::string>& images, bool json);
int RunDeepScanCommand(const std::string& volume, const std::vector<std::string>& images, const DeepArgs& deep,
                       bool json);
// `deep` null: the files `scan` shows; else the deep scan's.
int RunRecoverCommand(const std::string& volume, const std::vector<std::string>& images,
                      const std::string& destination, const DeepArgs* deep, const RecoverFilter& filter);

}  // namespace cli
