/*
 * Sends recovered content either to a platform file handle or to a fixed-capacity, zero-filled
 * memory buffer. Write prefers the file when one is open, and every opening call closes the
 * previous file first.
 */
#include "recovery/recover_output.h"

#include <cerrno>
#include <cstring>
#include <new>

RecoverOutput::~RecoverOutput() { Close(); }

bool RecoverOutput::Open(const std::string& path, int mode) {
  Close();
  memory_.clear();
  memoryOpen_ = false;
  error_ = 0;
  // Only the file modes 0 to 4 are accepted, so the cast to FileOpenMode below never sees kMemory;
  // memory goes through OpenMemory.
  if (mode < kReadExisting || mode > kOpenOrCreate) {
    error_ = EINVAL;
    return false;
  }
  file_ = platform::FileHandle::Open(path, static_cast<platform::FileOpenMode>(mode), &error_);
  return file_ != nullptr;
}

bool RecoverOutput::Adopt(std::unique_ptr<platform::FileHandle> file) {
  Close();
  memory_.clear();
  memoryOpen_ = false;
  error_ = file ? 0 : EBADF;
  file_ = std::move(file);
  return file_ != nullptr;
}

bool RecoverOutput::OpenMemory(uint64_t capacity) {
  Close();
  error_ = 0;
  fill_ = 0;
  try {
    memory_.assign(static_cast<size_t>(capacity), 0);
  } catch (const std::exception&) {  // bad_alloc, length_error
    memory_.clear();
    error_ = ENOMEM;
    return false;
  }
  memoryOpen_ = true;
  return true;
}

bool RecoverOutput::Write(const void* data, size_t length) {
  if (file_) return file_->Write(data, length, &error_);
  // fill_ never passes memory_.size(), so the subtraction cannot wrap. Capacity 10, fill 8, length
  // 3: 3 > 2 gives ENOSPC and copies nothing.
  if (!memoryOpen_ || length > memory_.size() - fill_) {
    error_ = memoryOpen_ ? ENOSPC : EBADF;
    return false;
  }
  if (length > 0) std::memcpy(memory_.data() + fill_, data, length);
  fill_ += length;
  return true;
}

int64_t RecoverOutput::Read(void* data, size_t length) {
  if (!file_) {
    error_ = EBADF;
    return -1;
  }
  return file_->Read(data, length, &error_);
}

bool RecoverOutput::Rewind() {
  if (file_) return file_->Rewind(&error_);
  error_ = EBADF;
  return false;
}

bool RecoverOutput::Close() {
  if (!file_) return true;
  bool ok = file_->Close(&error_);
  file_.reset();
  return ok;
}

std::vector<uint8_t> RecoverOutput::TakeBuffer() {
  // The moved-from vector is cleared so the object is left in a known empty state.
  std::vector<uint8_t> out = std::move(memory_);
  memory_.clear();
  memoryOpen_ = false;
  fill_ = 0;
  return out;
}
