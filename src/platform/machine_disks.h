// Inside the platform layer: the part of the disk list each system binding
// gives, the machine's own whole disks, in the order the list shows them.
#pragma once

#include <vector>

#include "platform/system.h"

namespace platform {

std::vector<DiskEntry> ListMachineDisks();

}  // namespace platform
