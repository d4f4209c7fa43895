// Unpacking on several threads: the bodies of an archive that has read and
// been checked whole, and whose list file is written, go out on several
// threads at once, each read at its own place in the archive and moved into
// its entry file inside the system. Entries whose names could be one file go
// to one thread, in record order, so the later body still remains; the
// lines come out in record order, from the calling thread, as the one-thread
// unpacking says them.
#pragma once

#include "archive/arcunpack/arcunpack.h"

// Writes the bodies of stage on threads threads, as unpackoptions::bodies
// does: true once they are written (or the run failed, said as the one-thread
// unpacking says it), false having written nothing where the run is not one
// it takes plainly safely, and the one-thread loop then writes them: names
// that can be one file on the system (canalias), an input of the run in the
// directory, an entry the extractor refuses or named as the list file, a
// directory that holds anything but the list file, a name table not held.
// An entry whose file cannot be made or written on its thread is written
// again by the calling thread, in its turn, as the one-thread loop writes
// it, and so are the later entries of that thread. An interruption stops
// every thread and removes what they were writing. Windows unpacks on one
// thread.
bool unpackbodieson(unpackstage &stage, unsigned threads, report &out);
