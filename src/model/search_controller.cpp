/*
 * Gives callbacks the shared text lookup and the process's one scan-options record.
 */
#include "model/search_controller.h"

#include "common/texts.h"

std::string IDIRBuildCallback::LoadText(int id) { return ::LoadText(id); }

ScanOptions& GetScanOptions() {
  static ScanOptions options;
  return options;
}
