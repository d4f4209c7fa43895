// What the POSIX files of the platform layer share, and nothing else
// includes: streams over descriptors, holding back the interruptions while
// the state their handler reads changes, and the temporary file that
// handler removes.
#pragma once

#include <csignal>

#include "common/files.h"

// A stream over the descriptor fd, opened with mode; fd is closed when no
// stream can be made.
fileptr streamof(int fd, const char *mode);

// Holds back the signals whose handlers read the state of an interruption
// (the temporary file, the terminal) while the program changes it, so a
// handler never sees it half written.
struct signalsheld {
    sigset_t before;
    signalsheld();
    ~signalsheld();
    signalsheld(const signalsheld &) = delete;
    signalsheld &operator=(const signalsheld &) = delete;
};

// Removes the temporary file being written, if there is one: what an
// interruption does first. Safe inside a signal handler. False while a file
// is being made and noted: the handler then returns at once, and sig is
// raised again as soon as the note is whole.
bool removepending(int sig);
