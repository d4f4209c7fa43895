// A file that becomes an entry's body in an archive being written, read the
// one way the packer and the edits in place read it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/files.h"
#include "common/report.h"

// Appends the file at path to archive, whose name is archivepath in
// messages, as the body that starts at start, and gives its size. Only a
// regular file is read: a FIFO or a device (/dev/zero) would never end, or
// wait for ever. False, with the failure reported, when the file cannot be
// opened or read, start is past the reach of the start fields, the file is
// larger than a size field holds, or the archive cannot be written.
bool appendbodyfile(FILE *archive, const std::string &path, const std::string &archivepath, std::uint64_t start,
                    writebackcount &handing, std::uint64_t &size, report &out);
