// The settings a scan pass runs with.
#pragma once

#include <cstdint>
#include <vector>

// What a pass looks for and how its scanners weigh what they find. The
// caller of a pass fills one record and the driver hands it to every scanner
// at BeginSearch; the existing-volume readers use the defaults. A front end
// chooses the file-type selection and signatureOnly (the desktop program by
// its recovery mode, the command line by its options); the rest keep their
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
