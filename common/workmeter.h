// How far a long run's work has gone, for a line that shows it as it goes
// (megtool's progress line on a terminal). The work loops tell the meter
// after each entry; it looks (reads the clock, maybe draws) only once every
// so many entries or bytes, so that an entry costs a comparison.
#pragma once

#include <cstdint>
#include <string>

struct workmeter {
    // What look() is shown; a total of 0 is one not known.
    std::uint64_t entries = 0, entriestotal = 0;
    std::uint64_t bytes = 0, bytestotal = 0;
    // Once entries or bytes reach these, look() is called again.
    std::uint64_t nextentries = 0, nextbytes = 0;
    void (*look)(workmeter &meter) = nullptr;
};

constexpr std::uint64_t meterentries = 32;
constexpr std::uint64_t meterbytes = 4 * 1024 * 1024;

// After an entry of the work: the entries and bytes done so far, and of how
// many. Does nothing without a meter.
inline void workdone(workmeter *meter, std::uint64_t entries, std::uint64_t entriestotal, std::uint64_t bytes,
                     std::uint64_t bytestotal)
{
    if (!meter || (entries < meter->nextentries && bytes < meter->nextbytes))
        return;
    meter->entries = entries;
    meter->entriestotal = entriestotal;
    meter->bytes = bytes;
    meter->bytestotal = bytestotal;
    meter->nextentries = entries + meterentries;
    meter->nextbytes = bytes + meterbytes;
    meter->look(*meter);
}

// The meter's figures as one line, after elapsed milliseconds of work:
// "12034/20000 entries, 41.2/67.0 MiB, 61%, 38.5 MiB/s". A total not known
// is left out, and so is the percentage when neither is known; it follows
// the bytes where their total is known.
std::string workline(const workmeter &meter, std::uint64_t elapsed);
