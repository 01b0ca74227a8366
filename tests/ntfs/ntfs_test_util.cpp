/*
 * Supports the NTFS tests by loading unpacked fixture images, parsing their expected-file lists,
 * wrapping bytes in a memory device, and turning a parsed file tree into a path map or an indented
 * dump. FixtureImage keeps one process-wide cache behind a mutex. It only ever adds entries, and
 * std::map keeps references to them stable, so the vector it returns stays valid for the rest of
 * the run. PathsOf and Dump both name nodes through NameOf, so a node without properties gives an
 * empty name segment.
 */
#include "ntfs/ntfs_test_util.h"

#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/filetime.h"
#include "common/text.h"
#include "support/test_support.h"

namespace ntfstest {

const std::vector<uint8_t>& FixtureImage(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::vector<uint8_t>> cache;
  // Static so the unpacked files outlive every call and stay on disk until the process exits.
  static testsupport::TempDir dir;
  std::lock_guard<std::mutex> g(lock);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::string packed = testsupport::FixturesDir() + "/ntfs/" + name + ".gz";
  std::string path = testsupport::Unpack(packed, dir.path());
  // When unpacking fails, an empty vector is cached. Callers see an empty image now and on every
  // later call, without another unpack attempt.
  std::vector<uint8_t> bytes = path.empty() ? std::vector<uint8_t>{} : testsupport::ReadFile(path);
  return cache.emplace(name, std::move(bytes)).first->second;
}

std::vector<ExpectedFile> FixtureList(const std::string& name) {
  std::vector<ExpectedFile> out;
  std::ifstream in(testsupport::FixturesDir() + "/ntfs/" + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    ExpectedFile e;
    int deleted = 0;
    // Each line holds a deleted flag, size, mtime in nanoseconds and hash, then the path. For
    // example, "1 780 <ns> <hash> old/x y.txt" gives deleted=true and path "old/x y.txt".
    f >> deleted >> e.size >> e.mtimeNs >> e.sha256;
    // Skips the single separator after the hash, so the rest of the line, spaces included, becomes
    // the path.
    f.get();
    std::getline(f, e.path);
    e.deleted = deleted != 0;
    // Blank or malformed lines leave the path empty and are dropped.
    if (!e.path.empty()) out.push_back(e);
  }
  return out;
}

std::unique_ptr<CMemoryDev> DeviceOf(const std::vector<uint8_t>& image, int type) {
  return std::make_unique<CMemoryDev>(image, type);
}

std::string NameOf(const CFileNode* node) {
  if (node == nullptr || node->GetProperties() == nullptr) return {};
  return text::ToUtf8(::NameOf(*node->GetProperties()));
}

std::map<std::string, CFileNode*> PathsOf(CFileNode* root) {
  std::map<std::string, CFileNode*> out;
  std::deque<std::pair<CFileNode*, std::string>> queue;
  // The root itself gets no entry, so top-level children are keyed by their bare names.
  for (CFileNode* c = root->FirstChild(); c; c = c->NextSibling()) queue.emplace_back(c, NameOf(c));
  while (!queue.empty()) {
    auto [node, path] = queue.front();
    queue.pop_front();
    // emplace keeps the first node queued when two siblings share a name.
    out.emplace(path, node);
    // Children extend the parent's key, so "docs" leads to "docs/a" and then "docs/a/b".
    for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) queue.emplace_back(c, path + "/" + NameOf(c));
  }
  return out;
}

std::string Dump(CFileNode* root) {
  std::string out;
  struct Item {
    CFileNode* node;
    int depth;
  };
  std::vector<Item> stack{{root, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const IFileProperties* p = it.node->GetProperties();
    out += std::string(2 * it.depth, ' ') + NameOf(it.node);
    if (p) out += " size=" + std::to_string(p->GetSize()) + " state=" + std::to_string(p->GetState());
    out += "\n";
    std::vector<CFileNode*> kids;
    for (CFileNode* c = it.node->FirstChild(); c; c = c->NextSibling()) kids.push_back(c);
    // Pushing in reverse makes the first child pop first, so the dump is a preorder walk in
    // sibling order.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.depth + 1});
  }
  return out;
}

// Truncating division: 250 ns gives kUnixEpoch + 2 ticks.
uint64_t FileTimeOfUnixNs(uint64_t ns) { return filetime::kUnixEpoch + ns / 100; }

}  // namespace ntfstest
