// An output file that replaces its target only once it is whole.
//
// The bytes go to a temporary file beside the target, through a buffer of
// copybytes' block size; commitstaged() flushes and closes it and only then
// puts it in the target's place. Until then an
// existing target is untouched, and a staged file that is never committed is
// removed when it goes out of scope.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

struct stagedfile {
    std::string target;
    std::string temppath;
    std::vector<char> buffer;  // declared before stream, so it outlives it
    fileptr stream;

    stagedfile() = default;
    stagedfile(const stagedfile &) = delete;
    stagedfile &operator=(const stagedfile &) = delete;
    ~stagedfile();
};

// False when no temporary file could be made beside target.
bool beginstaged(stagedfile &staged, const std::string &target);

// False, with the temporary file removed and the target as it was, when any
// write failed or the file could not be put in place.
bool commitstaged(stagedfile &staged);

// Drops the temporary file; the target stays as it was.
void abandonstaged(stagedfile &staged);
