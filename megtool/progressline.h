// megtool's progress line for long work: on the terminal that standard
// error is, drawn again in place as the work goes, and erased when it ends
// or before any other line is written there.
#pragma once

#include <cstdint>

#include "common/workmeter.h"

// The meter whose line is drawn once the work has run for after
// milliseconds, and then at most once every every milliseconds.
workmeter *startprogressline(std::uint64_t after, std::uint64_t every);

// Erases the line where it is shown; it is drawn again at the next look.
void eraseprogressline();
