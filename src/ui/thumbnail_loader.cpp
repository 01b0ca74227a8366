#include "ui/thumbnail_loader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <exception>

#include "diag/log.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "recovery/save_file.h"

namespace ui {
namespace {

// Answers the reading code: -1 once the loader stops or moves on to another
// generation, so that a large file of an old folder is not read to its end.
class ThumbnailReadCallback : public IFileRecoverCallback {
 public:
  ThumbnailReadCallback(const std::atomic<uint64_t>& generation, uint64_t mine, const bool& stop, std::mutex& lock)
      : generation_(generation), mine_(mine), stop_(stop), lock_(lock) {}
  int BeginRecovery(uint32_t, uint64_t) override { return Answer(); }
  int FilesDone(uint32_t) override { return Answer(); }
  int BytesDone(uint64_t) override { return Answer(); }
  int BytesUndone(uint64_t) override { return Answer(); }
  int CurrentFile(std::u16string_view) override { return Answer(); }
  int Poll() override { return Answer(); }

 private:
  int Answer() const {
    if (generation_.load() != mine_) return -1;
    const std::lock_guard<std::mutex> hold(lock_);
    return stop_ ? -1 : 0;
  }
  const std::atomic<uint64_t>& generation_;
  const uint64_t mine_;
  const bool& stop_;
  std::mutex& lock_;
};

const QSet<QString>& PictureExtensions() {
  static const QSet<QString> extensions = [] {
    QSet<QString> set;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) set.insert(QString::fromLatin1(format));
    // Names the readers' formats go by on disk beside their format names.
    if (set.contains("jpeg")) set.insert("jpe");
    if (set.contains("tiff")) set.insert("tif");
    return set;
  }();
  return extensions;
}

}  // namespace

QImage DecodeThumbnail(std::span<const uint8_t> bytes, QSize box) {
  if (bytes.empty() || box.isEmpty()) return {};
  const QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kMaxDecodeMegabytes);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A reader that cannot decode at a smaller size gives the picture whole,
  // and the orientation tag may have turned it.
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

bool IsPictureName(const QString& name) {
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0 || dot + 1 >= name.size()) return false;
  return PictureExtensions().contains(name.mid(dot + 1).toLower());
}

ThumbThreadCache::ThumbThreadCache(std::shared_ptr<IStorageDev> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
  worker_ = std::thread([this] { Run(); });
}

ThumbThreadCache::~ThumbThreadCache() { Stop(); }

void ThumbThreadCache::SetDevice(std::shared_ptr<IStorageDev> device) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    device_ = std::move(device);
  }
  Reset();
}

uint64_t ThumbThreadCache::Reset() {
  const std::lock_guard<std::mutex> hold(lock_);
  dropped_ += queue_.size();
  queue_.clear();
  cache_.clear();
  reading_ = -1;  // what is in hand belongs to the old generation
  return ++generation_;
}

uint64_t ThumbThreadCache::Generation() const { return generation_.load(); }

bool ThumbThreadCache::Wanted(int item) const {
  if (item == reading_ || cache_.count(item) != 0) return false;
  return std::none_of(queue_.begin(), queue_.end(), [item](const Pending& p) { return p.item == item; });
}

void ThumbThreadCache::Request(int item, CFileNode* node) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (stop_ || !Wanted(item)) return;
    queue_.push_back({item, node});
  }
  wake_.notify_one();
}

void ThumbThreadCache::RequestOnly(const std::vector<std::pair<int, CFileNode*>>& items) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return;
    std::unordered_map<int, CFileNode*> keep;
    for (const auto& [item, node] : items) keep.emplace(item, node);
    for (const Pending& p : queue_)
      if (keep.count(p.item) == 0) ++dropped_;
    queue_.clear();
    ++clock_;
    for (const auto& [item, node] : items) {
      const auto cached = cache_.find(item);
      if (cached != cache_.end()) {
        cached->second.touched = clock_;  // on screen: the last to be evicted
        continue;
      }
      if (item == reading_) continue;
      if (std::any_of(queue_.begin(), queue_.end(), [item = item](const Pending& p) { return p.item == item; }))
        continue;
      queue_.push_back({item, node});
    }
  }
  wake_.notify_one();
}

ThumbThreadCache::State ThumbThreadCache::StateOf(int item) const {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto cached = cache_.find(item);
  if (cached != cache_.end()) return cached->second.image.isNull() ? State::kFailed : State::kReady;
  if (item == reading_) return State::kReading;
  for (const Pending& p : queue_)
    if (p.item == item) return State::kQueued;
  return State::kNone;
}

bool ThumbThreadCache::Get(int item, QImage* thumbnail) const {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto cached = cache_.find(item);
  if (cached == cache_.end()) return false;
  if (thumbnail != nullptr) *thumbnail = cached->second.image;
  return true;
}

void ThumbThreadCache::Pause() {
  const std::lock_guard<std::mutex> hold(lock_);
  paused_ = true;
}

void ThumbThreadCache::Resume() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    paused_ = false;
  }
  wake_.notify_one();
}

bool ThumbThreadCache::Paused() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return paused_;
}

void ThumbThreadCache::Stop() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    dropped_ += queue_.size();
    queue_.clear();
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

size_t ThumbThreadCache::QueueLength() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

size_t ThumbThreadCache::CacheSize() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return cache_.size();
}

void ThumbThreadCache::Evict() {
  if (cache_.size() <= kMaxCachedThumbnails) return;
  // Least recently wanted first; ties (entries stored in one screenful) by
  // item, which is as good as any.
  std::vector<std::pair<uint64_t, int>> byAge;
  byAge.reserve(cache_.size());
  for (const auto& [item, entry] : cache_) byAge.emplace_back(entry.touched, item);
  const size_t excess = cache_.size() - kMaxCachedThumbnails * 3 / 4;
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(excess), byAge.end());
  for (size_t i = 0; i < excess; ++i) cache_.erase(byAge[i].second);
}

void ThumbThreadCache::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // An empty queue is looked at again every 100 ms even without a wake-up.
    wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stop_ || (!paused_ && !queue_.empty()); });
    if (stop_) break;
    if (paused_ || queue_.empty()) continue;
    const Pending next = queue_.front();
    queue_.pop_front();
    const uint64_t generation = generation_.load();
    reading_ = next.item;
    // The file is read and decoded outside the lock: the user-interface
    // thread asks for thumbnails while it paints and must never wait for a
    // read from the disk.
    hold.unlock();
    const QImage thumbnail = Load(next.node, generation);
    hold.lock();
    reading_ = -1;
    if (generation != generation_.load()) continue;  // another folder now: not ours to keep
    cache_[next.item] = Entry{thumbnail, clock_};
    Evict();
    ++loaded_;
    hold.unlock();
    Q_EMIT thumbnailReady(next.item, generation);
    hold.lock();
  }
  finished_ = true;
}

QImage ThumbThreadCache::Load(CFileNode* node, uint64_t generation) {
  std::shared_ptr<IStorageDev> device;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    device = device_;
  }
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  if (!device || p == nullptr || IsFolder(*p) || p->GetSize() == 0 || p->GetSize() > kMaxThumbnailFileBytes) return {};
  // Whatever goes wrong with one file (a read error, memory, a decoder that
  // throws) costs that file its thumbnail and nothing else.
  try {
    ThumbnailReadCallback callback(generation_, generation, stop_, lock_);
    SaveContext context;
    context.callback = &callback;
    context.device = device.get();
    std::vector<uint8_t> bytes;
    if (!ReadFileToMemory(&context, node, &bytes)) return {};
    return DecodeThumbnail(bytes);
  } catch (const std::exception& e) {
    LogTextA(LOG_WARNING, "thumbnail of a file failed: %s", e.what());
  } catch (...) {
    LogTextA(LOG_WARNING, "thumbnail of a file failed");
  }
  return {};
}

}  // namespace ui
