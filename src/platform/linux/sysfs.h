// Small sysfs helpers shared by the Linux platform files.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Where a system table lies: the path itself, or under the root a test set
// with SetSystemRoot.
std::string SystemPath(const std::string& absolute_path);

// The contents of a sysfs attribute, without the trailing newline (and, when
// trim is set, without surrounding blanks); empty when it cannot be read.
std::string ReadSysfsText(const std::string& path, bool trim = true);
// "/sys/dev/block/M:m" resolved to its real folder; empty when unknown.
std::string SysfsDirOf(uint32_t major_number, uint32_t minor_number);
// The folder of the whole disk for a partition's folder (itself otherwise).
std::string WholeDiskSysfsDir(const std::string& dir);
// Bus code from where the device hangs: usb 7, ata 3, scsi 1, others 0.
uint32_t BusTypeOfSysfsDir(const std::string& dir);

}  // namespace platform
