// The disk list as every system has it: the machine's own disks from the
// system binding, then the image files added to the list.
#include <algorithm>
#include <mutex>

#include "platform/machine_disks.h"
#include "platform/system.h"

namespace platform {
namespace {

std::mutex g_images_lock;
std::vector<std::string> g_images;
bool g_skip_block_devices = false;

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<DiskEntry> ListDisks() {
  bool skip = false;
  std::vector<std::string> images;
  {
    std::lock_guard<std::mutex> g(g_images_lock);
    skip = g_skip_block_devices;
    images = g_images;
  }
  std::vector<DiskEntry> out;
  if (!skip) out = ListMachineDisks();
  for (auto& img : images) out.push_back({img, FileNameOf(img), true});
  return out;
}

void AddDiskImage(const std::string& path) {
  std::lock_guard<std::mutex> g(g_images_lock);
  if (std::find(g_images.begin(), g_images.end(), path) == g_images.end()) g_images.push_back(path);
}

void ResetDiskList(bool skip_block_devices) {
  std::lock_guard<std::mutex> g(g_images_lock);
  g_images.clear();
  g_skip_block_devices = skip_block_devices;
}

}  // namespace platform
