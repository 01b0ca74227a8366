// brontalix-cli: the recovery core from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/volumes.h"
#include "common/format.h"
#include "common/text.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Information(const DriveItem& item) { return item.description; }

int RunList(const std::vector<std::string>& images, bool images_only, bool json) {
  cli::VolumeListing listing;
  std::string error;
  if (!cli::ListAllVolumes(images, images_only, listing, error)) {
    std::fprintf(stderr, "brontalix-cli: %s\n", error.c_str());
    return kExitFailed;
  }
  if (json) {
    nlohmann::json volumes = nlohmann::json::array();
    int number = 1;
    for (const auto& item : listing.items) {
      uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
      volumes.push_back({
          {"number", number++},
          {"name", DriveItemName(item)},
          {"fileSystem", FileSystemTypeName(item.fileSystemType)},
          {"label", text::ToUtf8(text::UntilNul(item.label))},
          {"startSector", cli::ItemStartSector(item)},
          {"sectorCount", sectors},
          {"capacityBytes", sectors * 512},
          {"information", Information(item)},
          {"disk", cli::ItemDiskPath(item)},
          {"mountPoint", item.volumePath},
      });
    }
    nlohmann::json doc = {{"volumes", volumes}};
    std::cout << doc.dump(2) << "\n";
    return kExitOk;
  }
  if (listing.items.empty()) {
    std::printf("No volumes found.\n");
    return kExitOk;
  }
  std::printf("%3s  %-32s %12s  %-9s %12s %14s  %s\n", "#", "Volume", "Capacity", "FS", "Start", "Sectors",
              "Information");
  int number = 1;
  for (const auto& item : listing.items) {
    uint64_t sectors = item.device ? item.device->GetSectorCount() : 0;
    std::printf("%3d  %-32s %12s  %-9s %12llu %14llu  %s\n", number++, DriveItemName(item).c_str(),
                FormatSizeText(sectors * 512).c_str(), FileSystemTypeName(item.fileSystemType),
                static_cast<unsigned long long>(cli::ItemStartSector(item)),
                static_cast<unsigned long long>(sectors), Information(item).c_str());
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Brontalix Undelete: find and recover deleted files. Devices are only ever read."};
  app.require_subcommand(1);

  std::vector<std::string> images;
  bool json = false;
  bool images_only = false;
  auto* list = app.add_subcommand("list", "List the volumes of the machine's disks and of disk images");
  list->add_option("--image", images, "A disk image to list as a further disk (repeatable)");
  list->add_flag("--json", json, "Machine-readable output");
  list->add_flag("--images-only", images_only, "Leave the machine's own disks out");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;  // --help answers 0
  }
  if (list->parsed()) return RunList(images, images_only, json);
  return kExitUsage;
}
