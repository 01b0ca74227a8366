// The file systems this program reads, registered in one place.
#pragma once

namespace core {

// Registers every file system's descriptor (recognition, deep-scan scanner,
// existing-volume reader, content reader). Front ends call it once at
// start-up; calling it again does no harm.
void RegisterFileSystems();

}  // namespace core
