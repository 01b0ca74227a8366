// Times of found files: 100-nanosecond intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace filetime {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
inline constexpr uint64_t kTicksPerSecond = 10000000ULL;

struct Civil {
  int year, month, day, hour, minute, second;
  uint32_t ticks;  // 100-ns remainder within the second
};

// Unix seconds (and nanoseconds) to file time; times before 1601 give 0.
uint64_t FromUnix(int64_t seconds, uint32_t nanoseconds = 0);
// File time to Unix seconds (floor) and the nanosecond remainder.
int64_t ToUnix(uint64_t ft, uint32_t* nanoseconds = nullptr);

Civil ToCivil(uint64_t ft);
// Gives nullopt for an impossible date or time.
std::optional<uint64_t> FromCivil(const Civil& c);

// "2024-03-01T12:34:56Z", with ".1234567" before the Z when sub-second ticks exist.
std::string ToIso8601(uint64_t ft);

}  // namespace filetime
