// Display helpers shared by the front ends and the log.
#pragma once

#include <cstdint>
#include <string>

// A byte count as value and unit of 1024: 1536 -> "1.500 KB".
std::string FormatSizeText(uint64_t bytes);

// printf into a std::string (the result is never cut).
std::string StrPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
