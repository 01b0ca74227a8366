/*
 * Holds the process's one ScanOptions record, made with its defaults on first call.
 */
#include "model/scan_options.h"

ScanOptions& GetScanOptions() {
  static ScanOptions options;
  return options;
}
