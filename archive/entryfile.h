// The entry files an unpacking writes into BASE: how each is opened, where
// something may already be in its place, and put in place once whole, and
// what the run remembers of the files it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "archive/megread.h"
#include "common/files.h"
#include "common/report.h"
#include "common/stagedfile.h"

// The list file and every file this run wrote into BASE, by identity, so
// that a name the system takes for one of them (another case, trailing dots,
// a short name, on Windows) is told apart from a file that was there before.
struct writtenfiles {
    fileid list;  // the one this run wrote, or the one a choice of entries leaves alone
    bool haslist = false;
    // The entry that last wrote each, and the name it was written under;
    // kept only where two names can be one file (see canalias).
    bool keepentries = true;
    std::unordered_map<fileid, std::pair<std::uint32_t, std::uint32_t>, fileidhash> entries;
    // Whether no name in BASE can be one of these files or an input of the
    // run: names cannot alias, the list file is this run's own, and no name
    // in BASE is an input. A name found taken then needs no look
    // (openentry).
    bool nonehere = false;
};

// Where an entry's body goes: a new file where nothing was, the file itself
// where this run wrote it before, or, where something else was, a staged
// file that replaces it by name once whole, so that a link, a FIFO or a
// device in its place is replaced and never written through. Neither, when
// the entry is refused.
struct entryfile {
    fileptr made;
    stagedfile staged{stagedway::straight};
    bool unlooked = false;  // staged with no look at what is in its place
    FILE *stream() const { return made ? made.get() : staged.stream.get(); }
};

// What is at path, a regular file's identity with it, without opening it
// where the system can tell without.
pathkind lookat(const std::string &path, fileid &id);

// Whether two names can be one file in dir: the system there folds case,
// drops trailing dots or makes short names. The list file tells: where no
// other spelling of its name is it, every name is its own file, and this
// run's entries need not be remembered, a table that would cost tens of
// bytes an entry (the list file's own identity is still kept).
bool canalias(const std::string &dir, const fileid &list);

// Opens entry i's file, or says why it cannot be. Once a name is found
// taken, the next are expected to be taken too (an archive unpacked again
// over its own files): what is there is looked at first, and a name that
// turns out free is made new after all, which expects free names again.
// Where no name can be a file the run must not replace (nonehere), there
// is nothing to look for, and each goes in by name straight away.
void openentry(entryfile &file, const std::string &entrypath, std::uint32_t i, const std::string &flatname,
               const megindex &index, const writtenfiles &written, bool &expecttaken, const std::string &archivepath,
               report &out);

// Closes entry i's file, put in place when it was staged, and remembers it
// with the name index it was written under.
void closeentry(entryfile &file, const std::string &entrypath, std::uint32_t i, std::uint32_t nameindex,
                const std::string &flatname, const std::string &archivepath, writtenfiles &written, report &out);
