// Packing on several threads: the archive arcpack writes, byte for byte, with
// the bodies copied by several threads at once. Every body's place is fixed
// before any of them is copied, from the sizes of the entry files, so each
// thread writes its bodies where they belong, a run of small ones in one
// write, in any order; the lines come out in record order, as arcpack says
// them.
#pragma once

#include <string>

#include "common/report.h"

// How many threads copy bodies when none is asked for: the smaller of 4 and
// the processors the system has, at least 1.
unsigned defaultpackthreads();

// Packs dir into archivepath as packarchive() does, the bodies copied by
// threads threads; 1 is packarchive() itself. An entry file that changes size
// between the look at its size and its copy, or that cannot be read, stops
// every thread: the line is the one packarchive() says for a file it cannot
// read, and the old archive stays as it was. Where a first look at the entry
// files finds one that packarchive() refuses (missing, not a regular file,
// too large, past the start fields' reach, the archive itself), the bodies
// go in one after another as packarchive() writes them, which says that
// failure after the same lines. Windows packs on one thread.
outcome packarchiveon(const std::string &dir, const std::string &archivepath, unsigned threads, report &out);
