// The deep scan of a volume: every sector through every scanner, the
// partition candidates ranked, and the tree of the candidate that stands for
// the volume (or of one the user names), with the files found by signature in
// its unused clusters; the signature files alone when no candidate stands
// for the volume.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system_type.h"
#include "core/volumes.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "model/worker.h"

namespace core {

// What a deep scan looks for.
struct DeepScanOptions {
  // File-type codes of the signature scanner; empty: Graphics, then
  // Multimedia (the selection the desktop program starts with).
  std::vector<int> types;
  // Leave the NTFS and FAT scanners out: signature files only.
  bool signatureOnly = false;
};

// One ranked candidate, as a front end prints it.
struct DeepScanCandidate {
  int number = 0;  // its place in the ranked list, from 1
  FileSystemType fileSystemType = FS_UNKNOWN;
  uint64_t firstSector = 0;  // where its boot sector is or would be, on the scanned device
  uint64_t sectors = 0;
  double score = 0.0;  // the rank: 1.0 for the best candidate
  bool chosen = false;  // the one that stands for the scanned volume
};

// A candidate stands for the scanned volume when it starts at the volume's
// first sector, has the volume's type (any type when the volume's boot
// sector is damaged and its type unknown: the case a deep scan is for) and
// its size is within this many sectors, plus one of its clusters, of the
// volume's own size (either way). The volume's own size is what its boot
// sector says, not the device's: an image of a whole card is larger than
// the volume on it. NTFS leaves the last sector to its backup boot sector,
// and both NTFS and FAT count their size in whole clusters (2 MiB clusters
// are 4096 sectors).
inline constexpr uint64_t kCandidateSizeSlack = 128;

// Does a candidate stand for a volume of `type` whose own size is
// `volumeSectors`, read from its first sector?
bool CandidateStandsForVolume(FileSystemType candidateType, uint64_t candidateFirstSector, uint64_t candidateSectors,
                              uint32_t candidateSectorsPerCluster, FileSystemType type, uint64_t volumeSectors);

// The pass of one deep scan: what it found (the candidates and the
// signature hits) stays here so that the tree of any candidate can be built,
// one after another, without a second pass. Frees the scanners and the hits
// when it goes.
class DeepScanPass {
 public:
  ~DeepScanPass();
  DeepScanPass(const DeepScanPass&) = delete;
  DeepScanPass& operator=(const DeepScanPass&) = delete;

  // Scans every sector of the volume with the scanners the options ask for,
  // on a worker while `pump` runs here, and ranks the candidates. A pass the
  // callback cancels keeps what it found so far (see Cancelled). Null with a
  // one-line message in `error` when the volume has no device or no scanner
  // could be made.
  static std::unique_ptr<DeepScanPass> Run(const ChosenVolume& volume, const DeepScanOptions& options,
                                           IIntelligentSearchCallback* callback, const MessagePump& pump,
                                           std::string& error);

  // True when the user stopped the pass before its last sector.
  bool Cancelled() const { return cancelled_; }
  // The ranked candidates; at most one is marked chosen.
  const std::vector<DeepScanCandidate>& Candidates() const { return listed_; }
  // The number of the chosen candidate; 0 when none stands for the volume.
  int ChosenNumber() const;
  // True when the pass found candidates and none of them stands for the
  // volume: a build of candidate 0 then shows the signature files alone,
  // and the front end should point the user at the candidates.
  bool NoCandidateChosen() const { return ChosenNumber() == 0 && !listed_.empty(); }

  enum class BuildResult { Built, NothingFound, Cancelled, Failed };

  // Builds the results tree: under a made-up root, the tree of candidate
  // `number` (0: the chosen one) with its "Raw Files" branch, or, when
  // number is 0 and no candidate was chosen, the "Raw Files" branch alone;
  // empty files are left out and the root's counters are counted. Built with
  // the tree in `tree`; NothingFound when the root has nothing under it;
  // Cancelled when the callback cancelled (the tree is dropped); Failed with
  // a message in `error` (a number that is not in the list, a root that
  // could not be made). The pass stays usable for further builds.
  BuildResult BuildTree(int number, IDIRBuildCallback* callback, const MessagePump& pump, FileTreePtr<>& tree,
                        std::string& error);

 private:
  struct State;
  explicit DeepScanPass(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  std::vector<DeepScanCandidate> listed_;
  bool cancelled_ = false;
};

// What one deep scan call gives.
struct DeepScanResult {
  enum class Status { Done, Cancelled, Failed };
  Status status = Status::Failed;
  std::string error;          // with Failed: one line for the user; with Done and no tree: "No files found"
  bool passCancelled = false;  // the pass was stopped early; the tree is what it found so far
  std::vector<DeepScanCandidate> candidates;
  bool noCandidateChosen = false;  // candidates were found, none stands for the volume
  FileTreePtr<> tree;  // null with Done when nothing was found
};

// The deep scan in one call: the pass, then the tree of candidate
// `candidate` (0: the one that stands for the volume, or the signature files
// alone), then everything but the tree is freed. A pass cancelled through
// `scanCallback` still builds from what it found; a build cancelled through
// `buildCallback` gives Cancelled and no tree.
DeepScanResult DeepScan(const ChosenVolume& volume, const DeepScanOptions& options, int candidate,
                        IIntelligentSearchCallback* scanCallback, IDIRBuildCallback* buildCallback,
                        const MessagePump& pump);

// Reads a list of file types as a user writes it: extensions ("JPG,png")
// and category names ("Graphics", "multimedia"), separated by commas,
// without regard to case; "all" selects every type. False with a one-line
// message naming the first unknown word.
bool ParseFileTypes(std::string_view text, std::vector<int>& types, std::string& error);

// The selection a deep scan makes when the caller names no types.
std::vector<int> DefaultDeepScanTypes();

// A file found by its signature: its type's extension and the device sector
// it starts at. Empty for any other node.
struct SignatureFile {
  std::string extension;
  uint64_t startSector = 0;
};
std::optional<SignatureFile> SignatureFileOf(const CFileNode* node);

}  // namespace core
