// Partition tables made by other systems, from the shared test-data folder.
#include <gtest/gtest.h>

#include "support/test_support.h"
