// An output file that replaces its target only once it is whole.
//
// The bytes go to a temporary file beside the target, in the way the file
// is made with (stagedway), which is fixed for its life; commitstaged()
// writes what its field block still gathers, flushes and closes it, and
// only then puts it in the target's place. Until then an existing target is
// untouched, and a staged file that is never committed is removed when it
// goes out of scope (or when the tool is interrupted, see catchinterrupts).
//
// A file the user keeps (beginstaged) also keeps what the user set on the
// old one: its bytes are on the disk before it replaces anything, it gets
// the old file's permission bits, and a read-only target is not replaced at
// all. A symbolic link in its place stays that link, and the file it leads
// to is the one replaced (the temporary file goes beside that file), except
// inside BASE, where a link may lead anywhere and is replaced by name.
//
// What is in the target's place decides whether it is replaced at all: a
// device, a FIFO or a directory (or a link to one) is not, nor a file that is
// one of the run's inputs. Standard output ("-", see isstandardoutput) is
// written as it is, never replaced: straight, or through an unnamed
// temporary file when the writer seeks back (stagedway::seeking), which is
// copied out once whole.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/fieldio.h"
#include "common/files.h"
#include "common/report.h"

// How the writer puts its bytes in a staged file.
enum class stagedway {
    // Through the stream, which buffers copybytes' block size.
    buffered,
    // Every write through the staged file's field block (fieldio.h), which
    // is opened as the file is begun and ended as it is committed: the
    // stream then keeps no buffer to copy them into a second time.
    blocks,
    // Through the stream, buffered, and the writer moves back in it (the
    // archive's records).
    seeking,
    // Straight through the stream, which keeps no buffer: the writer puts
    // whole blocks (copybytes), which a buffer would only copy once more.
    straight,
};

struct stagedfile {
    const stagedway way;
    std::string target;  // the name replaced
    std::string temppath;
    bool durable = true;       // on the disk before it replaces the target
    std::vector<char> buffer;  // declared before stream, so it outlives it
    fileptr stream;
    fieldblock block;       // stagedway::blocks: where the writes go
    bool tostdout = false;  // the target is standard output

    explicit stagedfile(stagedway how = stagedway::buffered) : way(how) {}
    stagedfile(const stagedfile &) = delete;
    stagedfile &operator=(const stagedfile &) = delete;
    ~stagedfile();
};

// Where a file the user keeps lies: BASE.meg, BASE.dat, BASE.txt or a PO
// file beside BASE, or the list file inside BASE.
enum class stagedplace { besidebase, inbase };

// Begins a file the user keeps. False, with the reason given to out as the
// line the work fails with, when target is read-only or no temporary file
// could be made beside it; that line is cannotline where the tool has a
// fixed one, followed by "cannot create TARGET: REASON", else that line.
bool beginstaged(stagedfile &staged, const std::string &target, report &out,
                 stagedplace place = stagedplace::besidebase, const char *cannotline = nullptr);

// Begins a file that replaces whatever is at path by name (an entry's file
// in BASE: an old file, a link, a FIFO), with nothing of the old one kept
// and without waiting for the disk (an archive holds thousands of entries).
// False when no temporary file could be made.
bool beginreplacement(stagedfile &staged, const std::string &path);

// Writes what the field block still gathers, then puts the file in place.
// False, with the temporary file removed and the target as it was, when any
// write failed or the file could not be put in place; the system's error is
// then that of the failure (systemerror).
bool commitstaged(stagedfile &staged);

// A file the user keeps, made in one pass: begun as beginstaged begins it
// with stagedway::blocks, filled by write through its field block, and put
// in place only when whole. What went wrong is said on out.
void writestaged(const std::string &target, report &out, const std::function<void(fieldblock &file)> &write);

// Drops the temporary file; the target stays as it was. Standard output,
// which is never taken back, gets what the field block still gathers, as a
// buffered stream's close would give it.
void abandonstaged(stagedfile &staged);
