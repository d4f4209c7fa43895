// Editing an archive without unpacking it: entries added, their bodies
// replaced, removed or renamed.
//
// Every edit reads the archive as the extractor reads it and writes a whole
// new one beside it in the packer's layout (names and records in entry
// order, index and name index equal to the position, start fields pointing
// at the bodies), which replaces the old one only once it is complete and on
// the disk. The bodies an edit leaves alone are copied straight from the old
// archive, runs of neighbours at a time, and never held: an edit costs one
// pass over the archive and holds what the extractor holds, the flat names
// and eight bytes an entry. So an edit of an archive the packer made gives
// the bytes that unpacking it, editing the directory and packing it again
// give, where the order is the same.
//
// A name given is taken in flat or stored form. Where several records share
// a name, an edit of that name's body or name is of the last of them, the
// one whose body unpacking leaves; a removal removes them all. A new name
// that the extractor would refuse, or that Windows would take for another
// entry's file (the same name in another case), is refused before anything
// is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

// A file to add and the flat name of its entry.
struct addedfile {
    std::string path;
    std::string flatname;
};

// Adds each file as an entry at the end of the archive, or, where an entry
// has its name, replaces that entry's body, keeping its place and its tag.
// With tag, every entry added or replaced gets that tag; without it a new
// entry gets 0. A name given twice is one entry with the later file's body.
outcome addentries(const std::string &archivepath, const std::vector<addedfile> &files, const std::uint32_t *tag,
                   report &out);

// Removes every record of each name; a name no entry has is reported, and
// an archive none of whose entries has a name given is left as it is.
outcome removeentries(const std::string &archivepath, const std::vector<std::string> &names, report &out);

// Gives the entry oldname the name newname, keeping its body, tag and place.
// A new name that another entry has already is refused.
outcome renameentry(const std::string &archivepath, const std::string &oldname, const std::string &newname,
                    report &out);
