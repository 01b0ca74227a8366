// brontalix-cli: the recovery core from the command line.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/progress.h"
#include "core/file_systems.h"

int main(int argc, char** argv) {
  CLI::App app{"Brontalix Undelete: find and recover deleted files. Devices are only ever read."};
  app.require_subcommand(1);

  std::vector<std::string> images;
  bool json = false;
  bool images_only = false;
  std::string volume, destination;

  auto* list = app.add_subcommand("list", "List the volumes of the machine's disks and of disk images");
  list->add_option("--image", images, "A disk image to list as a further disk (repeatable)");
  list->add_flag("--json", json, "Machine-readable output");
  list->add_flag("--images-only", images_only, "Leave the machine's own disks out");

  const char* volume_help =
      "The volume: its number in 'list', a device path, an image of a volume, or IMAGE:N for the N-th "
      "volume of a partitioned image";
  auto* scan = app.add_subcommand("scan", "List the deleted files of a volume and the folders that lead to them");
  scan->add_option("volume", volume, volume_help)->required();
  scan->add_option("--image", images, "With a volume number: a disk image counted as a further disk");
  scan->add_flag("--json", json, "Machine-readable output");

  auto* recover = app.add_subcommand("recover", "Save every deleted file that 'scan' shows to a folder");
  recover->add_option("volume", volume, volume_help)->required();
  recover->add_option("--to", destination, "Destination folder (on another drive)")->required();
  recover->add_option("--image", images, "With a volume number: a disk image counted as a further disk");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? cli::kExitOk : cli::kExitUsage;  // --help answers 0
  }
  core::RegisterFileSystems();
  cli::InstallInterruptHandler();
  if (list->parsed()) return cli::RunList(images, images_only, json);
  if (scan->parsed()) return cli::RunScanCommand(volume, images, json);
  if (recover->parsed()) return cli::RunRecoverCommand(volume, images, destination);
  return cli::kExitUsage;
}
