// The progress callbacks of long work: a scan pass, a tree build or volume
// read, a save; and which thread calls each of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/scan_progress.h"

// Which thread calls what. Long work (a pass, a tree build, a volume read,
// a save) runs on a worker thread while the front end's MessagePump runs on
// the thread that started it. Every operation of the three callback
// interfaces below is called on that worker, never on the pumping thread,
// except where an operation says otherwise; the pump is called on the
// starting thread only. An implementation that shows progress from its pump
// therefore shares its fields between two threads and must guard them (a
// lock or atomics). No callback is called after the operation that was given
// it has returned.

// Progress of a pass: every operation on the pass's worker thread.
class IIntelligentSearchCallback {
 public:
  virtual ~IIntelligentSearchCallback() = default;
  // The block just finished.
  virtual void ReportBlock(uint64_t block) = 0;
  // Once before the pass: 0 and the number of blocks.
  virtual void SetRange(uint64_t first, uint64_t end) = 0;
  // Non-zero once the user has cancelled; read once per block.
  virtual int IsCancelled() = 0;
  // A copy of the last record given; asked by the front end, from any
  // thread, while the pass runs.
  virtual void GetScanProgress(ScanProgress* out) = 0;
  // After every block, with the driver's record.
  virtual void SetScanProgress(const ScanProgress& progress) = 0;
};

// Progress of tree building and other stepwise work, on the worker that
// does it. Every operation that reports progress answers -1 once the user
// has cancelled (else 0): the caller then stops as soon as it can and
// returns what it has.
class IDIRBuildCallback {
 public:
  virtual ~IDIRBuildCallback() = default;
  // Caption (UTF-8) and range 0..total; restarts the elapsed-time clock.
  virtual int BeginStep(std::string_view caption, int64_t total) = 0;
  virtual int StepForward(int64_t n) = 0;
  virtual int SetPosition(int64_t position) = 0;
  virtual int Finish() = 0;
  virtual int Poll() = 0;
  virtual int64_t GetStepTotal() { return 1; }
  virtual int64_t SetStepTotal(int64_t /*n*/) { return 0; }
  virtual int IsCancelled() { return 0; }
  // The numbered text in the current language (UTF-8).
  virtual std::string LoadText(int id);
};

// Progress of saving files, on the saving worker. Every operation answers
// -1 once the user has cancelled, else 0.
class IFileRecoverCallback {
 public:
  virtual ~IFileRecoverCallback() = default;
  // Called by the front end itself, on its own thread, before the save starts.
  virtual int BeginRecovery(uint32_t fileCount, uint64_t totalBytes) = 0;
  virtual int FilesDone(uint32_t n) = 0;
  virtual int BytesDone(uint64_t n) = 0;
  virtual int BytesUndone(uint64_t n) = 0;
  // The name of the file being saved.
  virtual int CurrentFile(std::u16string_view name) = 0;
  // Keeps the display alive.
  virtual int Poll() = 0;
};
