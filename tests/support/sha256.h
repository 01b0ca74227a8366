// SHA-256 of test data, so the tests need no crypto library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Lower-case hex digest.
std::string Sha256Hex(const uint8_t* data, size_t size);
inline std::string Sha256Hex(const std::vector<uint8_t>& d) { return Sha256Hex(d.data(), d.size()); }

}  // namespace testsupport
