#include "core/deep_scan.h"

#include "core/operations.h"

#include <algorithm>
#include <cctype>

#include "common/saturating.h"
#include "common/text.h"
#include "common/texts.h"
#include "diag/log.h"
#include "model/data_run_list.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "model/signature_results.h"
#include "model/tree_tidy.h"
#include "partitions/candidate_ranking.h"
#include "search/volume_view.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_result_set.h"
#include "storage/fs_probe.h"

namespace core {
namespace {

constexpr int kTextNoFilesFound = 106;

bool BuildCancelled(IDIRBuildCallback* callback) {
  return callback != nullptr && (callback->Poll() == -1 || callback->IsCancelled() != 0);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The English names are accepted in every language, so that scripts keep
// working whatever the program's language is.
struct CategoryName {
  const char* english;
  signature::FileCategory category;
};
constexpr CategoryName kCategoryNames[] = {
    {"multimedia", signature::FileCategory::Multimedia}, {"graphics", signature::FileCategory::Graphics},
    {"documents", signature::FileCategory::Documents},   {"archives", signature::FileCategory::Archives},
    {"email", signature::FileCategory::Email},           {"databases", signature::FileCategory::Databases},
};

std::optional<signature::FileCategory> CategoryOf(const std::string& lower) {
  for (const CategoryName& c : kCategoryNames) {
    if (lower == c.english || lower == Lower(signature::FileTypeCatalogue::CategoryName(c.category)))
      return c.category;
  }
  return std::nullopt;
}

// The code of an extension, also one of the further spellings the catalogue
// groups under a code (JPEG for JPG).
int TypeOfWord(const std::string& word) {
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  if (int code = catalogue.TypeOfExtension(word); code != 0) return code;
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int code : catalogue.AllTypes()) {
    for (const std::string& e : catalogue.ExtensionsOf(code))
      if (e == upper) return code;
  }
  return 0;
}

// The volume's own size in sectors: what its boot sector says when it is
// the file system the volume was listed as, else (an unknown or unreadable
// boot sector) the whole device, which is all that is known of it.
uint64_t OwnSectorCount(const ChosenVolume& volume) {
  const uint64_t deviceSectors = volume.device->GetSectorCount();
  if (volume.fileSystemType == FS_UNKNOWN) return deviceSectors;
  FileSystemProbe probe;
  if (ProbeFileSystem(*volume.device, 0, probe) != ProbeResult::kFound || probe.fileSystemType != volume.fileSystemType ||
      probe.sizeSectors == 0)
    return deviceSectors;
  return std::min(probe.sizeSectors, deviceSectors);
}

}  // namespace

bool CandidateStandsForVolume(FileSystemType candidateType, uint64_t candidateFirstSector, uint64_t candidateSectors,
                              uint32_t candidateSectorsPerCluster, FileSystemType type, uint64_t volumeSectors) {
  if (candidateFirstSector != 0) return false;
  if (type != FS_UNKNOWN && candidateType != type) return false;
  const uint64_t gap =
      candidateSectors > volumeSectors ? candidateSectors - volumeSectors : volumeSectors - candidateSectors;
  return gap <= kCandidateSizeSlack + candidateSectorsPerCluster;
}

// ---- the pass -----------------------------------------------------------

struct DeepScanPass::State {
  ChosenVolume volume;  // keeps the device open
  PartitionInfoList candidates;
  // Declared before the scanners, so the scanners (which point at it) go first.
  std::unique_ptr<signature::CRawFileResultSet> results;
  ScannerList scanners;
};

DeepScanPass::DeepScanPass(std::unique_ptr<State> state) : state_(std::move(state)) {}

DeepScanPass::~DeepScanPass() = default;

std::unique_ptr<DeepScanPass> DeepScanPass::Run(const ChosenVolume& volume, const DeepScanOptions& options,
                                                IIntelligentSearchCallback* callback, const MessagePump& pump,
                                                std::string& error) {
  error.clear();
  if (!volume.device) {
    error = "the volume has no device to read";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->volume = volume;
  // The scanners keep what they need of these for the pass and the builds
  // after it.
  ScanOptions scan;
  scan.selectedTypes = options.types.empty() ? DefaultDeepScanTypes() : options.types;
  scan.signatureOnly = options.signatureOnly;

  CreateScanners(scan, state->scanners);
  if (state->scanners.empty()) {
    error = "no scanner could be made for the deep scan (see the log)";
    return nullptr;
  }
  state->results = std::make_unique<signature::CRawFileResultSet>();
  for (const auto& s : state->scanners) s->SetResultSet(state->results.get());

  IStorageDev* device = volume.device.get();
  RunScan(device, state->scanners, callback, state->candidates, pump, scan);
  RankAndSortCandidates(state->candidates);

  std::unique_ptr<DeepScanPass> pass(new DeepScanPass(std::move(state)));
  // A cancelled pass still offers what it found up to the cancel.
  pass->cancelled_ = callback != nullptr && callback->IsCancelled() != 0;

  const uint64_t volumeSectors = OwnSectorCount(volume);
  bool chosen = false;
  int number = 0;
  for (const auto& c : pass->state_->candidates) {
    DeepScanCandidate listed;
    listed.number = ++number;
    listed.fileSystemType = c->fileSystemType;
    listed.firstSector = c->partitionStartSector;
    listed.sectors = c->totalSectors;
    listed.score = c->rank;
    // The list is ranked: the best candidate that fits stands for the volume.
    if (!chosen && CandidateStandsForVolume(c->fileSystemType, c->partitionStartSector, c->totalSectors,
                                            c->sectorsPerCluster, volume.fileSystemType, volumeSectors)) {
      listed.chosen = chosen = true;
    }
    pass->listed_.push_back(listed);
  }
  LogTextA(LOG_INFO, "deep scan: %zu candidates (%s stands for the volume of %llu sectors), %zu signature hits%s",
           pass->listed_.size(), chosen ? "one" : "none", static_cast<unsigned long long>(volumeSectors),
           pass->state_->results->Count(), pass->cancelled_ ? " (cancelled)" : "");
  return pass;
}

int DeepScanPass::ChosenNumber() const {
  for (const DeepScanCandidate& c : listed_)
    if (c.chosen) return c.number;
  return 0;
}

DeepScanPass::BuildResult DeepScanPass::BuildTree(int number, IDIRBuildCallback* callback, const MessagePump& pump,
                                                  FileTreePtr<>& tree, std::string& error) {
  tree.reset();
  error.clear();
  if (number < 0 || static_cast<size_t>(number) > listed_.size()) {
    error = "there is no candidate " + std::to_string(number) + ": the scan found " +
            std::to_string(listed_.size()) + (listed_.size() == 1 ? " candidate" : " candidates");
    return BuildResult::Failed;
  }
  FileTreePtr<> root(BuildRootFileNode());
  if (!root) {
    LogTextA(LOG_INFO, "BuildRootFileNode() == null");
    error = "the results tree could not be made (see the log)";
    return BuildResult::Failed;
  }
  IStorageDev* device = state_->volume.device.get();
  const uint64_t deviceSectors = device->GetSectorCount();
  const int which = number != 0 ? number : ChosenNumber();
  if (which != 0) {
    CSearchedPartitionInfo* info = state_->candidates[static_cast<size_t>(which) - 1].get();
    // The tree's top folder is named by the candidate's place in the list
    // ("2 FAT32" for candidate 2), whichever trees were built before it.
    FileTreePtr<CFileNode> built(BuildPartitionTree(state_->scanners, info, device, which - 1, callback, pump));
    if (BuildCancelled(callback)) return BuildResult::Cancelled;
    // No file of the candidate holds more than the candidate (or the device,
    // for a candidate that runs past its end) can give.
    const uint64_t end = std::min(SaturatingAdd(info->partitionStartSector, info->totalSectors), deviceSectors);
    LimitImpossibleSizes(built.get(), end);
    if (built) root->AppendChild(built.release());
  } else {
    // No candidate stands for the volume: what the signature scanner found
    // in it is all there is to show.
    CFileNode* branch = nullptr;
    signature::CRawFileResultSet* results = state_->results.get();
    RunWorkerWithPump([&] { branch = results->BuildRawFilesBranch(device, nullptr, callback, nullptr, nullptr); },
                      pump);
    FileTreePtr<CFileNode> owned(branch);
    if (BuildCancelled(callback)) return BuildResult::Cancelled;
    LimitImpossibleSizes(owned.get(), deviceSectors);
    if (owned) root->AppendChild(owned.release());
  }
  PruneEmptyFiles(root.get());
  // What the build gathered from several record tables and stale copies
  // is shown once, and a folder that leads to no file is not shown at all,
  // as in the scan of a volume.
  MergeSameFolders(root.get());
  DropFoldersWithoutFiles(root.get());
  root->RecountStats();
  if (root->FirstChild() == nullptr) {
    error = LoadText(kTextNoFilesFound);
    return BuildResult::NothingFound;
  }
  tree = std::move(root);
  return BuildResult::Built;
}

// ---- one call -------------------------------------------------------------

DeepScanResult DeepScan(const ChosenVolume& volume, const DeepScanOptions& options, int candidate,
                        IIntelligentSearchCallback* scanCallback, IDIRBuildCallback* buildCallback,
                        const MessagePump& pump) {
  DeepScanResult result;
  std::unique_ptr<DeepScanPass> pass = DeepScanPass::Run(volume, options, scanCallback, pump, result.error);
  if (!pass) return result;
  result.passCancelled = pass->Cancelled();
  result.candidates = pass->Candidates();
  result.noCandidateChosen = pass->NoCandidateChosen();
  switch (pass->BuildTree(candidate, buildCallback, pump, result.tree, result.error)) {
    case DeepScanPass::BuildResult::Built:
    case DeepScanPass::BuildResult::NothingFound:  // done, with no tree
      result.status = DeepScanResult::Status::Done;
      break;
    case DeepScanPass::BuildResult::Cancelled:
      result.status = DeepScanResult::Status::Cancelled;
      break;
    case DeepScanPass::BuildResult::Failed:
      result.status = DeepScanResult::Status::Failed;
      break;
  }
  return result;
}

// ---- file types -------------------------------------------------------------

std::vector<int> DefaultDeepScanTypes() {
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  std::vector<int> types = catalogue.TypesOf(signature::FileCategory::Graphics);
  const std::vector<int> multimedia = catalogue.TypesOf(signature::FileCategory::Multimedia);
  types.insert(types.end(), multimedia.begin(), multimedia.end());
  return types;
}

bool ParseFileTypes(std::string_view text, std::vector<int>& types, std::string& error) {
  types.clear();
  error.clear();
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  auto add = [&types](int code) {
    if (std::find(types.begin(), types.end(), code) == types.end()) types.push_back(code);
  };
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t comma = text.find(',', begin);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view word = Trim(text.substr(begin, comma - begin));
    begin = comma + 1;
    // "*.jpg" and ".jpg" are how many people write an extension.
    if (word.starts_with("*.")) word.remove_prefix(2);
    if (word.starts_with(".")) word.remove_prefix(1);
    if (word.empty()) continue;
    const std::string lower = Lower(word);
    if (lower == "all") {
      for (int code : catalogue.AllTypes()) add(code);
    } else if (auto category = CategoryOf(lower)) {
      for (int code : catalogue.TypesOf(*category)) add(code);
    } else if (int code = TypeOfWord(std::string(word)); code != 0) {
      add(code);
    } else {
      error = "unknown file type '" + std::string(word) +
              "': give extensions (JPG,PNG), categories (Graphics, Multimedia, Documents, Archives, Email, "
              "Databases) or all";
      types.clear();
      return false;
    }
  }
  if (types.empty()) {
    error = "no file types given: give extensions (JPG,PNG), categories (Graphics, Multimedia, ...) or all";
    return false;
  }
  return true;
}

// ---- signature files --------------------------------------------------------

std::optional<SignatureFile> SignatureFileOf(const CFileNode* node) {
  if (node == nullptr || node->GetFileSystemType() != FS_RAW) return std::nullopt;
  IFileProperties* p = node->GetProperties();
  if (p == nullptr || IsFolder(*p)) return std::nullopt;
  IDataRunList* runs = p->GetDataRunList();
  if (runs == nullptr || runs->Runs().empty() || runs->Runs().front().IsHole()) return std::nullopt;
  uint64_t base = 0;
  int perCluster = 0;
  node->GetLocation(&base, &perCluster);
  SignatureFile file;
  file.extension = text::ToUtf8(UpperExtension(NameOf(*p)));
  file.startSector =
      base + static_cast<uint64_t>(runs->Runs().front().start) * static_cast<uint64_t>(std::max(perCluster, 1));
  return file;
}

}  // namespace core
