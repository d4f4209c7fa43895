/*
 * Formats a progress meter as one line of text: entries, data, percent and rate. workline()
 * appends the parts in order, choosing a unit with unitfor() before inunit() prints in it; a total
 * of zero counts as unknown and is left out.
 */
#include "common/workmeter.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};

// The unit that shows bytes with at least a whole one, KiB at least.
std::size_t unitfor(std::uint64_t bytes)
{
    std::size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in TiB.
    for (std::uint64_t whole = 1024 * 1024; unit + 1 < std::size(units) && bytes >= whole; whole *= 1024)
        ++unit;
    return unit;
}

std::string inunit(std::uint64_t bytes, std::size_t unit)
{
    double figure = static_cast<double>(bytes);
    // One division more than the index, as unit 0 is already KiB: 1536 bytes give 1.5.
    for (std::size_t i = 0; i <= unit; ++i)
        figure /= 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", figure);
    return text;
}

// The whole percent that done is of total, 100 only once it is all done.
unsigned percent(std::uint64_t done, std::uint64_t total)
{
    if (done >= total)
        return 100;
    // The cap holds even where the doubles round up to 100.
    return std::min(99u, static_cast<unsigned>(static_cast<double>(done) * 100 / static_cast<double>(total)));
}

}  // namespace

std::string workline(const workmeter &meter, std::uint64_t elapsed)
{
    std::string line = std::to_string(meter.entries);
    if (meter.entriestotal)
        line += "/" + std::to_string(meter.entriestotal);
    line += " entries, ";
    // The larger amount sets one unit for both: 512 KiB of 2 MiB reads "0.5/2.0 MiB".
    std::size_t unit = unitfor(std::max(meter.bytes, meter.bytestotal));
    line += inunit(meter.bytes, unit);
    if (meter.bytestotal)
        line += "/" + inunit(meter.bytestotal, unit);
    line += std::string(" ") + units[unit];
    if (meter.bytestotal)
        line += ", " + std::to_string(percent(meter.bytes, meter.bytestotal)) + "%";
    else if (meter.entriestotal)
        line += ", " + std::to_string(percent(meter.entries, meter.entriestotal)) + "%";
    if (elapsed > 0) {
        // Milliseconds to a rate per second; zero elapsed would divide by zero.
        std::uint64_t rate = meter.bytes * 1000 / elapsed;
        std::size_t rateunit = unitfor(rate);
        line += ", " + inunit(rate, rateunit) + " " + units[rateunit] + "/s";
    }
    return line;
}
