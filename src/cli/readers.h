// The reader of an existing volume, chosen by its file system.
#pragma once

#include <string>

#include "cli/volumes.h"
#include "model/file_node.h"
#include "model/scan_driver.h"
#include "model/search_controller.h"

namespace cli {

// Registers the file-system tests and scanners of every module linked in.
void RegisterFileSystems();

// Reads the volume's whole tree (live and deleted records) with the reader
// that fits its file system, on a worker while `pump` runs here. Null with a
// message in `error` when there is no reader for the file system or nothing
// usable was found; null with an empty error when cancelled.
CFileSystemNode* ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                                std::string& error);

}  // namespace cli
