// DOS dates and times as FAT and exFAT directory entries store them.
//
// A DOS date packs day (bits 0-4), month (5-8) and years since 1980 (9-15);
// a DOS time packs seconds / 2 (bits 0-4), minutes (5-10) and hours (11-15).
// The stored values carry no time zone: they are taken as they are, without
// any local-time adjustment, so a listing shows what the volume holds.
#pragma once

#include <cstdint>

namespace dostime {

struct DosDateFields {
  int year, month, day;
};
struct DosTimeFields {
  int hour, minute, second;
};

inline DosDateFields SplitDosDate(uint16_t date) { return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F}; }
inline DosTimeFields SplitDosTime(uint16_t time) { return {time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2}; }

// The file time (100-ns units since 1601) of a DOS date and time, with
// `extra_ticks` 100-ns units added (exFAT's 10-ms field gives up to 2 s).
// 0 when the pair is not a real calendar moment (day 0, month 13, Feb 30,
// hour 24, second 60 ...).
uint64_t DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t extra_ticks = 0);

// The reverse, for fixtures and tests: 0 when the moment cannot be stored
// (before 1980, after 2107).
bool FileTimeToDosDateTime(uint64_t file_time, uint16_t* date, uint16_t* time);

}  // namespace dostime
