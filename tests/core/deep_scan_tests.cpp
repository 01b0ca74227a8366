// The deep scan over volumes made by the real tools: the volume's own tree
// with the signature files of its unused clusters, the signature files alone
// where no candidate stands for the volume, older file systems and lost
// partitions through their candidates, and cancelling at either stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "core/deep_scan.h"
#include "core/file_systems.h"
#include "core/selection.h"
#include "core/volumes.h"
#include "model/data_run_list.h"
#include "model/file_properties.h"
#include "model/silent_callbacks.h"
#include "signature/file_type_catalogue.h"
#include "support/sha256.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr uint64_t kFreeWavSectorFat = 60000;   // where the fixture script put free.wav
constexpr uint64_t kFreeWavSectorNtfs = 28000;

struct Found {
  std::map<std::string, const CFileNode*> files;  // path below the results root -> node
  std::vector<core::SignatureFile> signatureFiles;
  std::vector<uint64_t> signatureSizes;  // beside signatureFiles
};

Found Collect(CFileNode* root) {
  Found out;
  struct Item {
    CFileNode* node;
    std::string path;
  };
  std::vector<Item> stack{{root, ""}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    for (CFileNode* c = item.node->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      std::string path = item.path + "/" + (p ? text::ToUtf8(NameOf(*p)) : std::string("?"));
      if (p && !IsFolder(*p)) {
        out.files[path] = c;
        if (auto sig = core::SignatureFileOf(c)) {
          out.signatureFiles.push_back(*sig);
          out.signatureSizes.push_back(p->GetSize());
        }
      }
      stack.push_back({c, path});
    }
  }
  return out;
}

// The path of a file with that name, or empty.
std::string PathOf(const Found& found, const std::string& name) {
  for (const auto& [path, node] : found.files)
    if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
        path[path.size() - name.size() - 1] == '/')
      return path;
  return {};
}

class CountingScan : public IIntelligentSearchCallback {
 public:
  explicit CountingScan(uint64_t cancelAfter = UINT64_MAX) : cancelAfter_(cancelAfter) {}
  void ReportBlock(uint64_t) override { ++blocks_; }
  void SetRange(uint64_t, uint64_t end) override { range_ = end; }
  int IsCancelled() override { return blocks_ >= cancelAfter_ ? 1 : 0; }
  void GetScanProgress(ScanProgress*) override {}
  void SetScanProgress(const ScanProgress&) override {}
  uint64_t blocks_ = 0, range_ = 0;

 private:
  uint64_t cancelAfter_;
};

// Cancels as soon as the build asks.
class CancellingBuild : public CSilentBuildCallback {
 public:
  int Poll() override { return -1; }
  int IsCancelled() override { return 1; }
};

class DeepScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core::RegisterFileSystems();
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-deep-scan-images.sh") + " " +
                         ShellQuote(dir_->path()) + " >/dev/null"),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  core::ChosenVolume Resolve(const std::string& image) {
    core::ChosenVolume volume;
    std::string error;
    EXPECT_TRUE(core::ResolveVolume(image, {}, listing_, volume, error)) << error;
    return volume;
  }

  static std::string Sha(const std::string& name) { return Sha256Hex(ReadFile(dir_->File(name))); }
  static std::string ShaOf(const core::ChosenVolume& volume, uint64_t sector, uint64_t size) {
    std::vector<uint8_t> bytes((size + 511) / 512 * 512);
    if (!volume.device->ReadSectors(bytes.data(), sector, bytes.size() / 512)) return {};
    bytes.resize(size);
    return Sha256Hex(bytes);
  }

  static TempDir* dir_;
  core::VolumeListing listing_;
  CSilentBuildCallback build_;
};

TempDir* DeepScan::dir_ = nullptr;

struct OwnVolume {
  const char* image;
  FileSystemType type;
  uint64_t freeWavSector;
  const char* notes;
  const char* live;
};

void PrintTo(const OwnVolume& v, std::ostream* os) { *os << v.image; }

class DeepScanOwnVolume : public DeepScan, public ::testing::WithParamInterface<OwnVolume> {};

// An intact volume gets back its own tree (live files with their names and
// contents) and beside it only the signature file that no file's clusters
// hold: the WAV inside a live file is that file, not a second find.
TEST_P(DeepScanOwnVolume, OwnTreeAndTheSignatureFilesOfUnusedClusters) {
  const OwnVolume& v = GetParam();
  core::ChosenVolume volume = Resolve(dir_->File(v.image));
  ASSERT_EQ(volume.fileSystemType, v.type);
  int pumped = 0;
  CountingScan scan;
  core::DeepScanResult r = core::DeepScan(volume, {}, 0, &scan, &build_, [&] { ++pumped; });
  ASSERT_EQ(r.status, core::DeepScanResult::Status::Done) << r.error;
  EXPECT_FALSE(r.passCancelled);
  EXPECT_GE(pumped, 1);
  EXPECT_EQ(scan.blocks_, scan.range_);

  auto chosen = std::find_if(r.candidates.begin(), r.candidates.end(), [](const auto& c) { return c.chosen; });
  ASSERT_NE(chosen, r.candidates.end());
  EXPECT_EQ(std::count_if(r.candidates.begin(), r.candidates.end(), [](const auto& c) { return c.chosen; }), 1);
  EXPECT_EQ(chosen->fileSystemType, v.type);
  EXPECT_EQ(chosen->firstSector, 0u);
  const uint64_t sectors = volume.device->GetSectorCount();
  EXPECT_LE(std::max(chosen->sectors, sectors) - std::min(chosen->sectors, sectors), core::kCandidateSizeSlack);
  for (size_t i = 0; i < r.candidates.size(); ++i) EXPECT_EQ(r.candidates[i].number, static_cast<int>(i + 1));

  ASSERT_NE(r.tree, nullptr);
  ASSERT_NE(r.tree->FirstChild(), nullptr);
  EXPECT_EQ(r.tree->FirstChild()->NextSibling(), nullptr);
  EXPECT_EQ(r.tree->FirstChild()->GetFileSystemType(), v.type);
  const Found found = Collect(r.tree.get());
  for (auto [name, original] : {std::pair{v.notes, "notes.txt"}, std::pair{v.live, "live.wav"}}) {
    SCOPED_TRACE(name);
    const std::string path = PathOf(found, name);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(found.files.at(path)->GetProperties()->GetSize(), ReadFile(dir_->File(original)).size());
  }
  ASSERT_EQ(found.signatureFiles.size(), 1u);
  EXPECT_EQ(found.signatureFiles[0].extension, "WAV");
  EXPECT_EQ(found.signatureFiles[0].startSector, v.freeWavSector);
  EXPECT_EQ(ShaOf(volume, v.freeWavSector, ReadFile(dir_->File("free.wav")).size()), Sha("free.wav"));
  // The root's counters cover the whole tree.
  SelectionStats stats;
  r.tree->GetStats(&stats);
  EXPECT_EQ(stats.files, found.files.size());
}

INSTANTIATE_TEST_SUITE_P(Images, DeepScanOwnVolume,
                         ::testing::Values(OwnVolume{"fat32.img", FS_FAT32, kFreeWavSectorFat, "NOTES.TXT", "LIVE.WAV"},
                                           OwnVolume{"ntfs.img", FS_NTFS, kFreeWavSectorNtfs, "notes.txt",
                                                     "live.wav"}),
                         [](const auto& param_info) { return std::string(FileSystemTypeName(param_info.param.type)); });

// With the FAT32 metadata (boot sectors and FATs) zeroed no file system is
// recognised, no candidate can stand for the volume, and what the signature
// scanner found is shown alone: both WAV files, as nothing says which
// clusters are in use.
TEST_F(DeepScan, WipedMetadataLeavesTheSignatureFilesAlone) {
  const std::string image = dir_->File("wiped.img");
  auto bytes = ReadFile(dir_->File("fat32.img"));
  ASSERT_GE(bytes.size(), 512u);
  const std::span<const uint8_t> boot(bytes.data(), 512);
  const uint64_t dataStart = bytes::Le16(boot, 14) + uint64_t{boot[16]} * bytes::Le32(boot, 36);
  ASSERT_GT(dataStart, 32u);
  std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(dataStart * 512), 0);
  ASSERT_TRUE(WriteFile(image, bytes));

  core::ChosenVolume volume = Resolve(image);
  EXPECT_EQ(volume.fileSystemType, FS_UNKNOWN);
  core::DeepScanResult r = core::DeepScan(volume, {}, 0, nullptr, &build_, {});
  ASSERT_EQ(r.status, core::DeepScanResult::Status::Done) << r.error;
  EXPECT_TRUE(std::none_of(r.candidates.begin(), r.candidates.end(), [](const auto& c) { return c.chosen; }));
  ASSERT_NE(r.tree, nullptr);
  CFileNode* only = r.tree->FirstChild();
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->NextSibling(), nullptr);
  EXPECT_EQ(only->GetFileSystemType(), FS_RAW);
  const Found found = Collect(r.tree.get());
  EXPECT_EQ(found.signatureFiles.size(), found.files.size());
  ASSERT_EQ(found.signatureFiles.size(), 2u);
  std::vector<std::string> sums;
  for (size_t i = 0; i < found.signatureFiles.size(); ++i) {
    EXPECT_EQ(found.signatureFiles[i].extension, "WAV");
    sums.push_back(ShaOf(volume, found.signatureFiles[i].startSector, found.signatureSizes[i]));
  }
  std::sort(sums.begin(), sums.end());
  std::vector<std::string> want{Sha("free.wav"), Sha("live.wav")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sums, want);
  EXPECT_TRUE(std::any_of(found.signatureFiles.begin(), found.signatureFiles.end(),
                          [](const auto& f) { return f.startSector == kFreeWavSectorFat; }));
}

// A FAT32 volume quick-formatted as NTFS: the NTFS tree stands for the
// volume, the FAT32 candidate is still listed (inferred from the folders, as
// the new boot sector and MFT cover the old boot sectors and first FAT), and
// its tree brings the old files back with their names and contents, from the
// same pass.
TEST_F(DeepScan, ReformattedVolumeKeepsItsOldFileSystemAsACandidate) {
  core::ChosenVolume volume = Resolve(dir_->File("reformatted.img"));
  ASSERT_EQ(volume.fileSystemType, FS_NTFS);
  std::string error;
  auto pass = core::DeepScanPass::Run(volume, {}, nullptr, {}, error);
  ASSERT_NE(pass, nullptr) << error;
  const int chosen = pass->ChosenNumber();
  ASSERT_NE(chosen, 0);
  EXPECT_EQ(pass->Candidates()[static_cast<size_t>(chosen) - 1].fileSystemType, FS_NTFS);
  auto fat = std::find_if(pass->Candidates().begin(), pass->Candidates().end(),
                          [](const auto& c) { return c.fileSystemType == FS_FAT32; });
  ASSERT_NE(fat, pass->Candidates().end());
  EXPECT_FALSE(fat->chosen);

  FileTreePtr<> tree;
  ASSERT_EQ(pass->BuildTree(0, &build_, {}, tree, error), core::DeepScanPass::BuildResult::Built) << error;
  EXPECT_EQ(tree->FirstChild()->GetFileSystemType(), FS_NTFS);

  ASSERT_EQ(pass->BuildTree(fat->number, &build_, {}, tree, error), core::DeepScanPass::BuildResult::Built) << error;
  EXPECT_EQ(tree->FirstChild()->GetFileSystemType(), FS_FAT32);
  const Found found = Collect(tree.get());
  for (auto [name, original] : {std::pair{"/DOCS/NOTES.TXT", "notes.txt"}, std::pair{"/MUSIC/LIVE.WAV", "live.wav"}}) {
    SCOPED_TRACE(name);
    const std::string path = PathOf(found, name + 1);
    ASSERT_FALSE(path.empty());
    const CFileNode* node = found.files.at(path);
    uint64_t base = 0;
    int perCluster = 0;
    node->GetLocation(&base, &perCluster);
    const auto runs = node->GetProperties()->GetDataRunList()->Runs();
    ASSERT_EQ(runs.size(), 1u);  // mcopy writes each file in one piece
    EXPECT_EQ(ShaOf(volume, base + static_cast<uint64_t>(runs[0].start) * static_cast<uint64_t>(perCluster),
                    node->GetProperties()->GetSize()),
              Sha(original));
  }
}

// A disk whose partition table was zeroed is one unknown volume; its lost
// partitions come back as candidates, and each one's tree holds its files.
TEST_F(DeepScan, ZeroedPartitionTableGivesTheLostPartitionsAsCandidates) {
  core::ChosenVolume volume = Resolve(dir_->File("disk.img"));
  EXPECT_EQ(volume.fileSystemType, FS_UNKNOWN);
  std::string error;
  auto pass = core::DeepScanPass::Run(volume, {}, nullptr, {}, error);
  ASSERT_NE(pass, nullptr) << error;
  EXPECT_EQ(pass->ChosenNumber(), 0);
  struct Lost {
    FileSystemType type;
    uint64_t first;
    const char* file;
  };
  for (Lost lost : {Lost{FS_FAT16, 2048, "NOTES.TXT"}, Lost{FS_NTFS, 18432, "notes.txt"}}) {
    SCOPED_TRACE(FileSystemTypeName(lost.type));
    auto c = std::find_if(pass->Candidates().begin(), pass->Candidates().end(), [&](const auto& listed) {
      return listed.fileSystemType == lost.type && listed.firstSector == lost.first;
    });
    ASSERT_NE(c, pass->Candidates().end());
    EXPECT_LE(std::max<uint64_t>(c->sectors, 16384) - std::min<uint64_t>(c->sectors, 16384), 128u);
    FileTreePtr<> tree;
    ASSERT_EQ(pass->BuildTree(c->number, &build_, {}, tree, error), core::DeepScanPass::BuildResult::Built) << error;
    const Found found = Collect(tree.get());
    const std::string path = PathOf(found, lost.file);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(found.files.at(path)->GetProperties()->GetSize(), ReadFile(dir_->File("notes.txt")).size());
  }
  FileTreePtr<> tree;
  EXPECT_EQ(pass->BuildTree(static_cast<int>(pass->Candidates().size()) + 1, &build_, {}, tree, error),
            core::DeepScanPass::BuildResult::Failed);
  EXPECT_NE(error.find("there is no candidate"), std::string::npos) << error;
  EXPECT_EQ(tree, nullptr);
}

// Stopped after its first block, the pass still chooses among what it found
// by then (the boot sector and the folders at the start of the volume), and
// the signature file further on is not among the finds.
TEST_F(DeepScan, CancelledPassStillChoosesAmongTheCandidatesFound) {
  core::ChosenVolume volume = Resolve(dir_->File("fat32.img"));
  CountingScan scan(1);
  core::DeepScanResult r = core::DeepScan(volume, {}, 0, &scan, &build_, {});
  ASSERT_EQ(r.status, core::DeepScanResult::Status::Done) << r.error;
  EXPECT_TRUE(r.passCancelled);
  EXPECT_EQ(scan.blocks_, 1u);
  EXPECT_TRUE(std::any_of(r.candidates.begin(), r.candidates.end(),
                          [](const auto& c) { return c.chosen && c.fileSystemType == FS_FAT32; }));
  ASSERT_NE(r.tree, nullptr);
  const Found found = Collect(r.tree.get());
  EXPECT_FALSE(PathOf(found, "NOTES.TXT").empty());
  EXPECT_TRUE(found.signatureFiles.empty());
}

// A cancel while the tree is built drops what was built and changes
// nothing: the same pass builds the tree afterwards.
TEST_F(DeepScan, CancelledBuildGivesNothingAndLeavesThePassUsable) {
  core::ChosenVolume volume = Resolve(dir_->File("ntfs.img"));
  CancellingBuild cancelling;
  core::DeepScanResult r = core::DeepScan(volume, {}, 0, nullptr, &cancelling, {});
  EXPECT_EQ(r.status, core::DeepScanResult::Status::Cancelled);
  EXPECT_EQ(r.tree, nullptr);
  EXPECT_FALSE(r.candidates.empty());

  std::string error;
  auto pass = core::DeepScanPass::Run(volume, {}, nullptr, {}, error);
  ASSERT_NE(pass, nullptr) << error;
  FileTreePtr<> tree;
  EXPECT_EQ(pass->BuildTree(0, &cancelling, {}, tree, error), core::DeepScanPass::BuildResult::Cancelled);
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(pass->BuildTree(0, &build_, {}, tree, error), core::DeepScanPass::BuildResult::Built) << error;
  EXPECT_NE(tree, nullptr);
}

// A JPEG in a fragmented named stream (ntfs-3g, file:stream) is the file's,
// not free space: the NTFS tree carves nothing out of the stream's clusters,
// while the signature scanner alone, which knows no clusters in use, does
// find the picture there.
TEST_F(DeepScan, NamedStreamsAreNotCarved) {
  const std::string image = Unpack(FixturesDir() + "/ntfs/ntfs-stream.img.gz", dir_->path());
  ASSERT_FALSE(image.empty());
  core::ChosenVolume volume = Resolve(image);
  ASSERT_EQ(volume.fileSystemType, FS_NTFS);
  for (bool signatureOnly : {false, true}) {
    SCOPED_TRACE(signatureOnly ? "signature files only" : "the volume's tree");
    core::DeepScanOptions options;
    options.signatureOnly = signatureOnly;
    std::string error;
    ASSERT_TRUE(core::ParseFileTypes("jpg", options.types, error)) << error;
    core::DeepScanResult r = core::DeepScan(volume, options, 0, nullptr, &build_, {});
    ASSERT_EQ(r.status, core::DeepScanResult::Status::Done) << r.error;
    ASSERT_NE(r.tree, nullptr);
    const Found found = Collect(r.tree.get());
    if (signatureOnly) {
      ASSERT_EQ(found.signatureFiles.size(), 1u);
      EXPECT_EQ(found.signatureFiles[0].extension, "JPG");
    } else {
      EXPECT_FALSE(PathOf(found, "host.txt").empty());
      EXPECT_TRUE(found.signatureFiles.empty());
    }
  }
}

// Signature files only: no file-system scanner, so no candidate, and the
// signature files of the whole volume, the one inside a live file too.
TEST_F(DeepScan, SignatureOnlyFindsNoCandidates) {
  core::ChosenVolume volume = Resolve(dir_->File("ntfs.img"));
  core::DeepScanOptions options;
  options.signatureOnly = true;
  std::string error;
  ASSERT_TRUE(core::ParseFileTypes("wav", options.types, error)) << error;
  core::DeepScanResult r = core::DeepScan(volume, options, 0, nullptr, &build_, {});
  ASSERT_EQ(r.status, core::DeepScanResult::Status::Done) << r.error;
  EXPECT_TRUE(r.candidates.empty());
  ASSERT_NE(r.tree, nullptr);
  EXPECT_EQ(Collect(r.tree.get()).signatureFiles.size(), 2u);
}

// Two passes at once, each with its own selection: each finds only its own
// types, since the options travel with the pass and nothing is shared.
TEST_F(DeepScan, PassesAtOnceKeepTheirOwnSelections) {
  struct Pass {
    const char* types;
    core::ChosenVolume volume;
    core::DeepScanResult result;
  };
  Pass passes[] = {{"wav", Resolve(dir_->File("ntfs.img")), {}}, {"jpg", Resolve(dir_->File("ntfs.img")), {}}};
  std::vector<std::thread> threads;
  for (Pass& p : passes) {
    threads.emplace_back([&p] {
      core::DeepScanOptions options;
      options.signatureOnly = true;
      std::string error;
      if (!core::ParseFileTypes(p.types, options.types, error)) return;
      CSilentBuildCallback build;
      p.result = core::DeepScan(p.volume, options, 0, nullptr, &build, {});
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(passes[0].result.status, core::DeepScanResult::Status::Done) << passes[0].result.error;
  ASSERT_NE(passes[0].result.tree, nullptr);
  const Found wav = Collect(passes[0].result.tree.get());
  ASSERT_EQ(wav.signatureFiles.size(), 2u);
  for (const core::SignatureFile& f : wav.signatureFiles) EXPECT_EQ(f.extension, "WAV");
  EXPECT_EQ(passes[1].result.status, core::DeepScanResult::Status::Done) << passes[1].result.error;
  EXPECT_EQ(passes[1].result.tree, nullptr);  // no JPEG on the volume: nothing found
}

// The selection a partial save makes: a mask and a type list tick exactly
// the files they name, the folders and the counters follow, and a mask no
// name could match is refused before anything changes.
TEST_F(DeepScan, SelectMatchingFilesTicksWhatTheMaskAndTypesName) {
  core::ChosenVolume volume = Resolve(dir_->File("fat32.img"));
  core::DeepScanResult r = core::DeepScan(volume, {}, 0, nullptr, &build_, {});
  ASSERT_NE(r.tree, nullptr) << r.error;
  struct Case {
    const char* mask;
    std::vector<std::string> types;
    uint64_t files;
  };
  for (const Case& c : {Case{"*.wav", {}, 2}, Case{"NOTES", {}, 1}, Case{"", {"txt"}, 1},
                        Case{"*", {".WAV", "txt"}, 3}, Case{"LIVE", {"txt"}, 0}}) {
    SCOPED_TRACE(c.mask);
    uint64_t selected = 0;
    std::string error;
    ASSERT_TRUE(core::SelectMatchingFiles(r.tree.get(), c.mask, c.types, selected, error)) << error;
    EXPECT_EQ(selected, c.files);
    SelectionStats stats;
    r.tree->GetStats(&stats);
    EXPECT_EQ(stats.selectedFiles, c.files);
  }
  std::string error;
  EXPECT_FALSE(core::CheckNameMask("a/b", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(core::CheckNameMask("", error));
}

}  // namespace

// The --types words: extensions and categories in any case, "all", no
// repeats; an unknown word is named in the message.
TEST(DeepScanTypes, ParseFileTypes) {
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  const int jpg = catalogue.TypeOfExtension("JPG"), png = catalogue.TypeOfExtension("PNG"),
            wav = catalogue.TypeOfExtension("WAV");
  ASSERT_NE(jpg, 0);
  struct Case {
    const char* text;
    std::vector<int> want;
  };
  std::vector<int> multimedia = catalogue.TypesOf(signature::FileCategory::Multimedia);
  std::vector<int> wavThenMultimedia{wav};
  for (int code : multimedia)
    if (code != wav) wavThenMultimedia.push_back(code);
  const Case cases[] = {
      {"JPG,png", {jpg, png}},
      {" jpeg , .Png,*.jpg", {jpg, png}},
      {"graphics", catalogue.TypesOf(signature::FileCategory::Graphics)},
      {"WAV,Multimedia", wavThenMultimedia},
      {"ALL", catalogue.AllTypes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> types;
    std::string error;
    EXPECT_TRUE(core::ParseFileTypes(c.text, types, error)) << error;
    EXPECT_EQ(types, c.want);
  }
  for (const char* bad : {"JPG,XYZ", "", " , ", "Pictures"}) {
    SCOPED_TRACE(bad);
    std::vector<int> types{1};
    std::string error;
    EXPECT_FALSE(core::ParseFileTypes(bad, types, error));
    EXPECT_TRUE(types.empty());
    EXPECT_FALSE(error.empty());
  }
  std::vector<int> types;
  std::string error;
  core::ParseFileTypes("jpg,xyz", types, error);
  EXPECT_NE(error.find("'xyz'"), std::string::npos) << error;
  // The default selection: Graphics, then Multimedia.
  std::vector<int> defaults = catalogue.TypesOf(signature::FileCategory::Graphics);
  defaults.insert(defaults.end(), multimedia.begin(), multimedia.end());
  EXPECT_EQ(core::DefaultDeepScanTypes(), defaults);
}

// Which candidate stands for the volume: its start, its type (any for a
// volume whose boot sector is damaged) and its size against the volume's
// own, with the slack of a backup boot sector and of whole clusters.
TEST(DeepScanChoice, CandidateStandsForTheVolumeByPlaceTypeAndOwnSize) {
  struct Case {
    const char* name;
    FileSystemType candidateType;
    uint64_t first, sectors;
    uint32_t perCluster;
    FileSystemType volumeType;
    uint64_t volumeSectors;
    bool stands;
  };
  const Case cases[] = {
      {"same size", FS_NTFS, 0, 32767, 8, FS_NTFS, 32767, true},
      {"NTFS rounded down to 2 MiB clusters", FS_NTFS, 0, 49152, 4096, FS_NTFS, 49999, true},
      {"FAT one cluster short", FS_FAT16, 0, 40896, 4, FS_FAT16, 40960, true},
      {"within the slack, larger", FS_NTFS, 0, 32768 + 128 + 8, 8, FS_NTFS, 32768, true},
      {"beyond the slack", FS_NTFS, 0, 32768 - 128 - 9, 8, FS_NTFS, 32768, false},
      {"half the volume", FS_NTFS, 0, 16384, 8, FS_NTFS, 32768, false},
      {"not at the start", FS_NTFS, 63, 32768, 8, FS_NTFS, 32768, false},
      {"another type", FS_FAT32, 0, 32768, 8, FS_NTFS, 32768, false},
      {"any type for an unknown volume", FS_NTFS, 0, 32768, 8, FS_UNKNOWN, 32768, true},
      {"unknown volume, other size", FS_NTFS, 0, 49152, 4096, FS_UNKNOWN, 131072, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::CandidateStandsForVolume(c.candidateType, c.first, c.sectors, c.perCluster, c.volumeType,
                                             c.volumeSectors),
              c.stands);
  }
}
