// The extractor's work on any bytes as BASE.meg, in a scratch directory.
// Promises checked on every input: nothing is written outside BASE, the
// archive itself is left alone, a damaged archive writes nothing, a clean
// one lands byte for byte with a list file the packer reads back, and one
// laid out as the packer lays it out packs back to the same bytes. The
// read-only looks agree with the extractor: the check fails and refuses
// where it does, and each entry's body is the file it leaves.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/meginspect.h"
#include "archive/megread.h"
#include "archive/arcpack/arcpack.h"
#include "common/files.h"
#include "archive/arcunpack/arcunpack.h"

namespace {

std::filesystem::path root;

struct readarchive {
    bool clean = false;
    std::uint32_t count = 0;
    megindex index;
    std::vector<megrecord> records;
};

// The same reading the extractor does, for the expectations.
readarchive readasextractor(const char *path)
{
    readarchive got;
    fileptr in = openfile(path, "rb");
    std::uint64_t size = 0;
    fuzzcheck(in && streamsize(in.get(), size));
    got.clean = !readmegheader(in.get(), size, got.count) && !readmegtables(in.get(), size, got.count, got.index);
    if (got.clean) {
        std::uint64_t at = 0;
        fuzzcheck(streamtell(in.get(), at) && at == got.index.bodies);
        megrecords records = readmegrecords(in.get(), got.index);
        got.records.resize(got.count);
        for (megrecord &record : got.records)
            fuzzcheck(nextmegrecord(records, got.index, record));
        fuzzcheck(streamtell(in.get(), at) && at == got.index.bodies);
    }
    return got;
}

std::string selectedname(const readarchive &got, std::uint32_t i)
{
    return std::string(flatnameat(got.index, got.records[i].nameindex));
}

bool extractable(const std::string &flatname) { return flatnameproblem(flatname) == nullptr; }

bool listable(const std::string &flatname) { return listablename(flatname) == flatname; }

// Whether the packer, given what the extractor wrote, must give back these
// very bytes: counts, indices and start fields as it writes them, names in
// entry order, distinct and carried unchanged by the list file and the disk,
// no stored '%' (it would come back as a backslash), nothing after the bodies.
// The Windows build leaves out the check that uses it.
[[maybe_unused]] bool inpackerlayout(const std::string &archive, const readarchive &got)
{
    if (le32at(archive, 4) != got.count)
        return false;
    std::set<std::string> names;
    std::uint64_t at = headersize;
    for (std::uint32_t i = 0; i < got.count; ++i) {
        unsigned length = le16at(archive, at);
        if (archive.substr(at + namelengthsize, length).find('%') != std::string::npos)
            return false;
        const std::string flatname(flatnameat(got.index, i));
        if (!extractable(flatname) || !names.insert(flatname).second)
            return false;
        at += namelengthsize + length;
    }
    std::uint64_t start = got.index.bodies;
    for (std::uint32_t i = 0; i < got.count; ++i, at += recordsize) {
        if (le32at(archive, at + 4) != i || le32at(archive, at + 12) != start || le32at(archive, at + 16) != i)
            return false;
        start += got.records[i].size;
    }
    return start == archive.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = enterscratch("arcunpack");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string archive(reinterpret_cast<const char *>(data), size);
    resetscratch(root);
    putfile("f.meg", archive);
    readarchive got = readasextractor("f.meg");

    unpackbase("f");

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck((namesin(".") == std::set<std::string>{"f", "f.meg"}));
    fuzzcheck(getfile("f.meg") == archive);
    report checking;  // says nothing
    outcome checked = checkarchive("f.meg", checking);
    fuzzcheck((checked == outcome::failed) == !got.clean);
    if (!got.clean) {
        fuzzcheck(namesin("f").empty());
        return 0;
    }

    bool refusal = false;
    for (std::uint32_t i = 0; i < got.count; ++i)
        refusal = refusal || flatnameproblem(selectedname(got, i)) != nullptr;
    fuzzcheck(checked == (refusal ? outcome::partial : outcome::done));

    // The list file: one line per record that the packer reads back, with
    // the record's tag and, where the list can carry it, its flat name.
    {
        fileptr list = openfile("f/" + std::string(listfilename), "rb");
        fuzzcheck(list);
        heldentries held;
        // The list file reads back; the names it refuses are the packer's
        // concern (the extractor refused them too).
        problem found = readlist(list.get(), held);
        fuzzcheck(!found || found.kind == problemkind::refusedentry);
        std::vector<plainentry> listed = plainentries(held);
        fuzzcheck(listed.size() == got.count);
        for (std::uint32_t i = 0; i < got.count; ++i) {
            fuzzcheck(listed[i].tag == got.records[i].tag);
            // Held names end at a zero byte, as the packer refuses them.
            std::string flatname = selectedname(got, i);
            if (listable(flatname))
                fuzzcheck(listed[i].fields[0] == flatname.substr(0, flatname.find('\0')));
        }
    }

#ifndef _WIN32
    // Every accepted name lands byte-exact under its own name, the later body
    // of two records that share one; nothing else appears. (On Windows names
    // fold case and lose trailing dots and blanks, so two names can share a
    // file there.)
    std::map<std::string, std::string> bodies;
    std::uint64_t at = got.index.bodies;
    for (std::uint32_t i = 0; i < got.count; ++i) {
        std::string flatname = selectedname(got, i);
        if (extractable(flatname))
            bodies[flatname] = archive.substr(at, got.records[i].size);
        at += got.records[i].size;
    }
    std::set<std::string> expected{listfilename};
    for (const auto &body : bodies)
        expected.insert(body.first);
    fuzzcheck(namesin("f") == expected);
    for (const auto &body : bodies) {
        fuzzcheck(getfile("f/" + body.first) == body.second);
        fileptr to = openfile("c.out", "wb");
        report catting;
        fuzzcheck(to && catentry("f.meg", body.first, to.get(), "c.out", catting) == outcome::done);
        to.reset();
        fuzzcheck(getfile("c.out") == body.second);
        std::filesystem::remove("c.out");
    }

    if (inpackerlayout(archive, got)) {
        std::filesystem::remove("f.meg");
        packbase("f");
        fuzzcheck(getfile("f.meg") == archive);
        fuzzcheck((namesin(".") == std::set<std::string>{"f", "f.meg"}));
    }
#endif
    return 0;
}
