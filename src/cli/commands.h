// The subcommands that read a volume: scan and recover.
#pragma once

#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

int RunList(const std::vector<std::string>& images, bool images_only, bool json);
int RunScanCommand(const std::string& volume, const std::vector<std::string>& images, bool json);
int RunRecoverCommand(const std::string& volume, const std::vector<std::string>& images,
                      const std::string& destination);

}  // namespace cli
