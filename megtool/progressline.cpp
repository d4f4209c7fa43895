/*
 * Keeps a single static progress line, drawn on standard error from the meter's look callback and
 * blanked by the erase until a later look.
 */
#include "megtool/progressline.h"

#include <cstdio>

#include "common/signals.h"

namespace {

// One run, one line.
struct progressline {
    workmeter meter;
    std::uint64_t started = 0;
    std::uint64_t after = 0, every = 0;
    std::uint64_t drawnat = 0;
    bool drawn = false;  // ever, for every
    bool shown = false;  // now
};

progressline line;

void look(workmeter &meter)
{
    std::uint64_t now = steadymilliseconds();
    // With after 1000 and every 100, a look at 999 draws nothing, one at 1000 draws, and the next
    // waits until 1100.
    if (now - line.started < line.after || (line.drawn && now - line.drawnat < line.every))
        return;
    redrawline(stderr, workline(meter, now - line.started));
    line.drawnat = now;
    line.drawn = line.shown = true;
}

}  // namespace

workmeter *startprogressline(std::uint64_t after, std::uint64_t every)
{
    line = progressline();
    line.meter.look = look;
    line.started = steadymilliseconds();
    line.after = after;
    line.every = every;
    return &line.meter;
}

void eraseprogressline()
{
    if (!line.shown)
        return;
    redrawline(stderr, "");
    // drawn and drawnat stay, so a redraw still waits out every.
    line.shown = false;
}
