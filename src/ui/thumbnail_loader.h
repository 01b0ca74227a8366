// The thumbnail loader: found pictures read back from the scanned device and
// decoded small, one at a time, on a thread of its own, so that the file
// browser stays responsive while a folder of pictures fills in.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class CFileNode;
class IStorageDev;

namespace ui {

// The largest side of a thumbnail, in pixels.
inline constexpr int kThumbnailSide = 96;
// Files above this are not read for a thumbnail (the preview's limit: the
// whole file is held in memory while it is decoded).
inline constexpr uint64_t kMaxThumbnailFileBytes = 0x5000000;
// Decoded thumbnails kept at most; the ones wanted least recently go first
// (at 96x96 a picture holds 36 KiB, so this is about 70 MiB at worst).
inline constexpr size_t kMaxCachedThumbnails = 2000;
// Pixels a picture may decode to before it is scaled down (Qt refuses to
// allocate more): a damaged header cannot make it allocate gigabytes.
inline constexpr int kMaxDecodeMegabytes = 256;

// Decodes a picture of any format Qt's image readers know into a thumbnail
// fitting `box` with its aspect ratio kept. Formats that can decode at a
// smaller size (JPEG) do so, so a large photo never allocates its full
// size. Null when the bytes do not decode.
QImage DecodeThumbnail(std::span<const uint8_t> bytes, QSize box = QSize(kThumbnailSide, kThumbnailSide));

// Whether a file of this name is worth reading for a thumbnail: its
// extension is one of the picture formats Qt reads here.
bool IsPictureName(const QString& name);

// The loader. Items are numbered by the caller (the thumbnail view uses its
// model's rows); each is asked for with its node. The worker takes requests
// from the front of the queue, reads the file into memory through the
// core's reading code, decodes it and keeps the result, then emits
// thumbnailReady from the worker thread: connect it queued, never call a
// widget from it.
//
// Reset starts a new generation (another folder): the queue and the cache
// are emptied and whatever the worker finishes for the old generation is
// thrown away, so an old folder's picture never lands on a new folder's item.
class ThumbThreadCache : public QObject {
  Q_OBJECT

 public:
  // `device` is what the nodes were found on; null gives every request an
  // empty entry. The worker starts at once and runs until Stop.
  explicit ThumbThreadCache(std::shared_ptr<IStorageDev> device, QObject* parent = nullptr);
  ~ThumbThreadCache() override;

  // The device the next reads go to (the page's volume); a new generation.
  void SetDevice(std::shared_ptr<IStorageDev> device);

  // Empties the queue and the cache; results of earlier requests are dropped.
  // Returns the new generation.
  uint64_t Reset();
  uint64_t Generation() const;

  // Appends a request unless the item is cached, queued or being read.
  void Request(int item, CFileNode* node);
  // The queue becomes these requests, in this order (the items on screen):
  // requests for items no longer listed are dropped. Items already cached
  // or being read are left out.
  void RequestOnly(const std::vector<std::pair<int, CFileNode*>>& items);

  enum class State { kNone, kQueued, kReading, kReady, kFailed };
  State StateOf(int item) const;
  // True with the thumbnail when the item has a cache entry; the image is
  // null for an empty entry (the file could not be read or decoded).
  bool Get(int item, QImage* thumbnail) const;

  void Pause();
  void Resume();
  // Ends the worker (waits for the read in hand to stop); nothing is read
  // afterwards.
  void Stop();
  bool Paused() const;
  // Set by the worker as it ends.
  bool Finished() const { return finished_.load(); }

  // Counters, for tests and the bench.
  size_t QueueLength() const;
  size_t CacheSize() const;
  uint64_t Loaded() const { return loaded_.load(); }
  uint64_t Dropped() const { return dropped_.load(); }

 Q_SIGNALS:
  // From the worker thread: the item has its cache entry now.
  void thumbnailReady(int item, quint64 generation);

 private:
  struct Pending {
    int item = 0;
    CFileNode* node = nullptr;
  };
  struct Entry {
    QImage image;
    uint64_t touched = 0;  // when it was last wanted, for eviction
  };

  void Run();
  // Reads and decodes one file outside the lock; null on any failure.
  QImage Load(CFileNode* node, uint64_t generation);
  bool Wanted(int item) const;  // under the lock
  void Evict();                 // under the lock

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  std::unordered_map<int, Entry> cache_;
  std::shared_ptr<IStorageDev> device_;
  int reading_ = -1;  // the item the worker has in hand
  uint64_t clock_ = 0;
  bool paused_ = false;
  bool stop_ = false;
  std::atomic<uint64_t> generation_{1};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> loaded_{0};
  std::atomic<uint64_t> dropped_{0};
  std::thread worker_;
};

}  // namespace ui
