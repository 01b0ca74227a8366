// brontalix-cli: the recovery core from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "cli/progress.h"
#include "common/identity.h"
#include "core/file_systems.h"
#include "diag/log.h"
#include "platform/file_output.h"

namespace {

// The names NoSubcommand prints in each of its messages.
constexpr const char* kSubcommands = "list, scan, deep-scan or recover";

// --candidate N: a number from 1; how many there are is known only after
// the scan, which says so then.
std::string CheckCandidateNumber(std::string& value) {
  // digits needs at least one character, all decimal digits; negative needs '-' followed by at
  // least one digit and nothing else. So "-3" is negative, while "-", "" and "3a" are neither and
  // get the first message.
  const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  const bool negative = value.size() > 1 && value[0] == '-' && value.find_first_not_of("0123456789", 1) == std::string::npos;
  if (!digits && !negative) return "'" + value + "' is not a number; give a candidate number as deep-scan lists them";
  // Rejects negatives, all-zero strings such as "0" or "000", and anything over nine characters,
  // which keeps the value below 10^9 and within an int; "12" passes, "0" gets the range message.
  if (negative || value.find_first_not_of('0') == std::string::npos || value.size() > 9)
    return "must be a candidate number from 1 to the number of candidates deep-scan lists, not " + value;
  // An empty string is how a CLI11 validator accepts the value.
  return {};
}

// --types and --type given empty ("") would quietly mean "every type".
std::string CheckNotEmpty(std::string& value) {
  // Only spaces, tabs and commas count as nothing: "" and " , " are refused, "JPG" passes.
  return value.find_first_not_of(" \t,") == std::string::npos ? "give at least one file type" : std::string();
}

// What CLI11 says when no subcommand is recognised ("A subcommand is
// required") does not name what was wrong.
int NoSubcommand(int argc, char** argv) {
  // With argc at least 2, argv[1] exists; a leading '-' means an option came before any
  // subcommand, anything else is a word not matching the four names.
  if (argc < 2)
    std::fprintf(stderr, "brontalix-cli: name a subcommand: %s (--help tells more)\n", kSubcommands);
  else if (argv[1][0] == '-')
    std::fprintf(stderr, "brontalix-cli: unknown option '%s'; name a subcommand first (%s), then its options\n",
                 argv[1], kSubcommands);
  else
    std::fprintf(stderr, "brontalix-cli: unknown subcommand '%s'; use %s\n", argv[1], kSubcommands);
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // require_subcommand(1) asks for exactly one subcommand; leaving it out raises a RequiredError,
  // handled in the catch below.
  CLI::App app{std::string(identity::kProductName) + ": find and recover deleted files. Devices are only ever read."};
  // CLI11 takes "/name" for an option on Windows; here options are "--name"
  // everywhere and "/..." is a path (Wine and MSYS hand Unix paths through).
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.set_version_flag("--version", identity::kVersionText, "Print the version and exit");

  // All subcommands write into these shared variables, and CLI11 fills them only for the
  // subcommand given; --image and --json bind the same images and json in each subcommand that has
  // them.
  std::vector<std::string> images;
  bool json = false;
  bool images_only = false;
  std::string volume, destination;
  // Filled by deep-scan's options and by recover's --deep options alike; recover passes it on only
  // when --deep is set.
  cli::DeepArgs deep;
  bool recover_deep = false;
  cli::RecoverFilter filter;

  auto* list = app.add_subcommand("list", "List the volumes of the machine's disks and of disk images");
  list->add_option("--image", images, "A disk image to list as a further disk (repeatable)");
  list->add_flag("--json", json, "Machine-readable output");
  list->add_flag("--images-only", images_only, "Leave the machine's own disks out");
  list->footer(
      "Examples:\n"
      "  brontalix-cli list\n"
      "  brontalix-cli list --images-only --image disk.img --json");

  // The examples name a volume and a folder as the system does.
  const bool windows = platform::HostHasWindowsNames();
  // These samples only appear in the footers' examples.
  const std::string sample_volume = windows ? "E:" : "/dev/sdb1";
  const std::string sample_destination = windows ? "D:\\rescue" : "/mnt/backup/rescue";
  const std::string sample_mask = windows ? "\"*.doc\"" : "'*.doc'";  // cmd.exe quotes only with "
  const std::string volume_help =
      std::string("The volume: its number in 'list', ") + (windows ? "a drive letter (E:), " : "") +
      "a device path, an image of a volume, or IMAGE:N for the N-th volume of a partitioned image";
  const char* types_help =
      "File types the signature scanner looks for: extensions (JPG,PNG), categories (Graphics, Multimedia, "
      "Documents, Archives, Email, Databases) or all; default Graphics,Multimedia";
  const char* whole_disk_help =
      "VOLUME is a whole disk or disk image: scan it as it stands, partition table and all, to find partitions "
      "the table no longer lists";
  const char* candidate_help = "Build the tree of ranked candidate N instead of the one that stands for the volume";

  auto* scan = app.add_subcommand("scan", "List the deleted files of a volume and the folders that lead to them");
  scan->add_option("volume", volume, volume_help)->required();
  scan->add_option("--image", images, "With a volume number: a disk image counted as a further disk");
  scan->add_flag("--json", json, "Machine-readable output");
  scan->footer(
      "Each deleted file shows its condition where its file system can tell: intact (none of its clusters is\n"
      "in use now), partly overwritten, overwritten, or no data (nothing left to save); \"-\" when unknown.\n"
      "--json gives it as \"condition\" with the same words, and leaves the key out when unknown.\n"
      "Folders that lead to no file are left out.\n"
      "Examples:\n"
      "  brontalix-cli scan 3\n"
      "  brontalix-cli scan disk.img:2 --json");

  auto* deep_scan = app.add_subcommand(
      "deep-scan",
      "Read every sector of a volume: the partitions found (ranked), then the tree of the one that stands for the "
      "volume with the files found by their signature");
  deep_scan->add_option("volume", volume, volume_help)->required();
  deep_scan->add_option("--image", images, "With a volume number: a disk image counted as a further disk");
  deep_scan->add_option("--types", deep.types, types_help)->check(CLI::Validator(CheckNotEmpty, "TYPES"));
  deep_scan->add_flag("--signature-only", deep.signatureOnly, "Look for files by their signature only");
  // One validator, reused by the --candidate of both deep-scan and recover.
  const CLI::Validator candidate_number(CheckCandidateNumber, "N");
  deep_scan->add_option("--candidate", deep.candidate, candidate_help)->check(candidate_number);
  deep_scan->add_flag("--whole-disk", deep.wholeDisk, whole_disk_help);
  deep_scan->add_flag("--json", json, "Machine-readable output");
  deep_scan->footer("Examples:\n"
                    "  brontalix-cli deep-scan " + sample_volume + " --types JPG,Multimedia\n"
                    "  brontalix-cli deep-scan card.img --candidate 2 --json");

  auto* recover = app.add_subcommand("recover", "Save the deleted files that 'scan' (or 'deep-scan') shows to a folder");
  recover->add_option("volume", volume, volume_help)->required();
  recover->add_option("--to", destination, "Destination folder (on another drive)")->required();
  recover->add_option("--image", images, "With a volume number: a disk image counted as a further disk");
  recover->add_flag("--deep", recover_deep, "Save what a deep scan finds instead");
  // The four option pointers are kept so the loop further down can make each depend on --deep.
  auto* rc_candidate = recover->add_option("--candidate", deep.candidate, candidate_help + std::string(" (with --deep)"))
                           ->check(candidate_number);
  auto* rc_types = recover->add_option("--types", deep.types, std::string(types_help) + " (with --deep)")
                       ->check(CLI::Validator(CheckNotEmpty, "TYPES"));
  auto* rc_sig = recover->add_flag("--signature-only", deep.signatureOnly, "With --deep: signature files only");
  auto* rc_whole = recover->add_flag("--whole-disk", deep.wholeDisk, whole_disk_help + std::string(" (with --deep)"));
  recover->add_option("--match", filter.nameMask,
                      "Save only files whose name matches: * any run, ? one character, a text without * "
                      "matches names that contain it");
  recover->add_option("--type", filter.extensions, "Save only files with these extensions (EXT,EXT)")
      ->check(CLI::Validator(CheckNotEmpty, "EXT"))
      ->delimiter(',');
  recover->add_flag("--intact-only", filter.intactOnly,
                    "Leave out the deleted files scan shows as partly overwritten or overwritten; files whose "
                    "condition is unknown (\"-\") are still saved");
  // needs() makes CLI11 refuse any of these without --deep; "recover E: --to D:\x --types JPG"
  // then fails at parse and leaves through app.exit with exit code 2.
  for (auto* needs_deep : {rc_candidate, rc_types, rc_sig, rc_whole}) needs_deep->needs(recover->get_option("--deep"));
  recover->footer(
      "Files with no data left (condition \"no data\") are never written; the summary counts them apart.\n"
      "Folders are made only for the files saved into them, the destination only when there is a file to save.\n"
      "Examples:\n"
      "  brontalix-cli recover " + sample_volume + " --to " + sample_destination + " --match " + sample_mask + "\n"
      "  brontalix-cli recover " + sample_volume + " --to " + sample_destination + " --intact-only\n"
      "  brontalix-cli recover card.img --deep --types Graphics --type JPG,PNG --to rescue");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Whether any subcommand was reached before the error.
    const bool any = list->parsed() || scan->parsed() || deep_scan->parsed() || recover->parsed();
    // A RequiredError with no subcommand reached is the missing or unknown subcommand; a missing
    // volume inside scan has scan parsed and falls through.
    if (!any && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) return NoSubcommand(argc, argv);
    // CLI11's words for these name the argument but not the subcommand it
    // was given to; said in the program's own form.
    for (CLI::App* sub : {list, scan, deep_scan, recover}) {
      // Only an ExtrasError on a parsed subcommand with leftovers qualifies; the first leftover is
      // named, e.g. "scan 3 --foo" gives "unknown option '--foo' for scan".
      if (!sub->parsed() || dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr || sub->remaining().empty()) continue;
      const std::string extra = sub->remaining().front();
      std::fprintf(stderr, "brontalix-cli: %s '%s' for %s (brontalix-cli %s --help lists what it takes)\n",
                   extra.starts_with("-") ? "unknown option" : "unexpected argument", extra.c_str(),
                   sub->get_name().c_str(), sub->get_name().c_str());
      return cli::kExitUsage;
    }
    // CLI11's message carries the text returned by CheckCandidateNumber or CheckNotEmpty.
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
      std::fprintf(stderr, "brontalix-cli: %s\n", e.what());
      return cli::kExitUsage;
    }
    // app.exit prints the help, version or error and returns its code; any nonzero code becomes 2.
    int rc = app.exit(e);
    return rc == 0 ? cli::kExitOk : cli::kExitUsage;  // --help and --version answer 0
  }
  // The log is opened now, so that every run starts its part of the shared
  // file with a line saying which run it is.
  InitLog(std::string(kDefaultLogName), LOG_VERBOSE, LOG_FILE);
  LogRunStart(std::vector<std::string>(argv, argv + argc));
  // File systems are registered before any subcommand runs.
  core::RegisterFileSystems();
  // From here Ctrl-C only sets the cancel flag; each Run function sees it through the progress
  // callbacks.
  cli::InstallInterruptHandler();
  if (list->parsed()) return cli::RunList(images, images_only, json);
  if (scan->parsed()) return cli::RunScanCommand(volume, images, json);
  if (deep_scan->parsed()) return cli::RunDeepScanCommand(volume, images, deep, json);
  // A null deep pointer selects the files scan shows.
  if (recover->parsed())
    return cli::RunRecoverCommand(volume, images, destination, recover_deep ? &deep : nullptr, filter);
  // Fallback when no subcommand reports being parsed.
  return cli::kExitUsage;
}
