// The process-wide scan settings.
#pragma once

#include <cstdint>
#include <vector>

// Scan settings, one record per process. Only the file-type selection is
// changed in this edition (by the recovery mode); the rest keep their
// defaults.
struct ScanOptions {
  // File-system scanners.
  bool searchBootSectors = true;
  bool ntfsUseBitmapSize = true;
  bool ntfsGroupByMft = true;
  bool ntfsKnownMftOnly = false;
  bool checkEntryDates = true;
  bool checkEntryTimes = true;
  bool useFirstFat = true;
  bool useSecondFat = true;
  // Signature scanner.
  bool recoverSignatureFiles = true;  // add a signature scanner to every scan
  bool signatureOnly = false;         // leave the NTFS and FAT scanners out
  uint64_t maxFileSize = 50000000;    // no analyser walks further from a hit's start
  std::vector<int> selectedTypes;     // file-type codes the user wants
};

// The process's record, made with its defaults on first use. Read and
// written on the front end's thread while no pass runs.
ScanOptions& GetScanOptions();
