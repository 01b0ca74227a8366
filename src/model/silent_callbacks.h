// Callbacks that show nothing and never cancel: tests, and work nobody
// watches (the thumbnail loader).
#pragma once

#include <cstdint>
#include <string_view>

#include "model/callbacks.h"

// An IDIRBuildCallback that shows nothing and never cancels (tests, and
// work that nobody watches).
class CSilentBuildCallback : public IDIRBuildCallback {
 public:
  int BeginStep(std::string_view, int64_t) override { return 0; }
  int StepForward(int64_t) override { return 0; }
  int SetPosition(int64_t) override { return 0; }
  int Finish() override { return 0; }
  int Poll() override { return 0; }
};

// An IFileRecoverCallback that answers 0 to everything (the thumbnail
// loader, tests).
class CSilentRecoverCallback : public IFileRecoverCallback {
 public:
  int BeginRecovery(uint32_t, uint64_t) override { return 0; }
  int FilesDone(uint32_t) override { return 0; }
  int BytesDone(uint64_t) override { return 0; }
  int BytesUndone(uint64_t) override { return 0; }
  int CurrentFile(std::u16string_view) override { return 0; }
  int Poll() override { return 0; }
};
