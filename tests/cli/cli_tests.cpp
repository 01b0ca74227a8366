#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

using namespace testsupport;

namespace {

class CliList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-partition-images.sh") + " " +
                         ShellQuote(dir_->path())),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static int Cli(const std::string& args, std::string* out, bool with_stderr = false) {
    return RunCommand(ShellQuote(BRONTALIX_CLI) + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null"), out);
  }
  static TempDir* dir_;
};

TempDir* CliList::dir_ = nullptr;

}  // namespace

TEST_F(CliList, JsonListsEveryVolumeOfTheImages) {
  std::string out;
  ASSERT_EQ(Cli("list --images-only --json --image " + ShellQuote(dir_->File("mbr.img")) + " --image " +
                    ShellQuote(dir_->File("gpt.img")),
                &out),
            0);
  auto doc = nlohmann::json::parse(out);
  const auto& v = doc.at("volumes");
  ASSERT_EQ(v.size(), 5u);
  struct Want {
    uint64_t start, count;
    const char* disk;
  };
  const Want want[] = {{2048, 4096, "mbr.img"},
                       {10240, 4096, "mbr.img"},
                       {16384, 8192, "mbr.img"},
                       {2048, 8192, "gpt.img"},
                       {10240, 10240, "gpt.img"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].at("number"), i + 1);
    EXPECT_EQ(v[i].at("startSector"), want[i].start);
    EXPECT_EQ(v[i].at("sectorCount"), want[i].count);
    EXPECT_EQ(v[i].at("capacityBytes"), want[i].count * 512);
    EXPECT_EQ(v[i].at("fileSystem"), "UNKNOWN");  // still listed: a damaged volume is worth a deep scan
    EXPECT_EQ(v[i].at("name"), "(*, UNKNOWN)");
    EXPECT_EQ(v[i].at("disk"), dir_->File(want[i].disk));
    EXPECT_EQ(v[i].at("information"), want[i].disk);
    EXPECT_EQ(v[i].at("mountPoint"), "");
    EXPECT_EQ(v[i].at("label"), "");
  }
}

TEST_F(CliList, TableShowsSizeText) {
  std::string out;
  ASSERT_EQ(Cli("list --images-only --image " + ShellQuote(dir_->File("gpt.img")), &out), 0);
  EXPECT_NE(out.find("4.000 MB"), std::string::npos) << out;
  EXPECT_NE(out.find("5.000 MB"), std::string::npos) << out;
}

TEST_F(CliList, ErrorsAndUsage) {
  std::string out;
  EXPECT_EQ(Cli("list --images-only --image /no/such/disk.img", &out, true), 1);
  EXPECT_EQ(out, "brontalix-cli: cannot open image '/no/such/disk.img': No such file or directory\n");
  out.clear();
  EXPECT_EQ(Cli("list --images-only --image " + ShellQuote(dir_->path()), &out, true), 1);  // a folder
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(Cli("list --no-such-flag", &out), 2);
  EXPECT_EQ(Cli("", &out), 2);
  EXPECT_EQ(Cli("frobnicate", &out), 2);
}
