// The list file scanner on any bytes, as the packer reads them, and the
// packer's work on them as BASE's list file beside two entry files.
// Promises checked on every input: a list that reads is written back by the
// extractor's line format and reads again the same, and the packer writes
// nothing but BASE.meg, which holds exactly the entries the list names.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "tests/archive_fixtures.h"
#include "fuzz/fuzzsupport.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/arcpack/arcpack.h"
#include "common/files.h"

namespace {

std::filesystem::path root;

struct listread {
    bool clean = false;
    std::vector<plainentry> entries;  // one field each, the flat name
};

listread readlistfile(const std::string &path)
{
    listread got;
    fileptr list = openfile(path, "rb");
    fuzzcheck(list);
    heldentries held;
    got.clean = !readlist(list.get(), held);
    if (got.clean)
        got.entries = plainentries(held);
    return got;
}

const std::string entrya = "body of a";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = enterscratch("listfile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    resetscratch(root);
    std::filesystem::create_directory("f");
    const std::string listpath = "f/" + std::string(listfilename);
    putfile(listpath, text);
    putfile("f/a", entrya);
    putfile("f/b", "");

    listread got = readlistfile(listpath);
    if (got.clean) {
        for (const plainentry &entry : got.entries) {
            const std::string &flatname = entry.fields[0];
            fuzzcheck(!flatname.empty() && !iswhite(flatname[0]));
            fuzzcheck(flatname.find('\n') == std::string::npos && flatname.find('\0') == std::string::npos);
        }
        {
            fileptr again = openfile("again", "wb");
            fuzzcheck(again);
            writelistcount(again.get(), static_cast<std::uint32_t>(got.entries.size()));
            for (const plainentry &entry : got.entries)
                writelistentry(again.get(), entry.tag, entry.fields[0]);
        }
        listread reread = readlistfile("again");
        fuzzcheck(reread.clean && reread.entries == got.entries);
        std::filesystem::remove("again");
    }

    packbase("f");

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck((namesin("f") == std::set<std::string>{listfilename, "a", "b"}));
    fuzzcheck(getfile(listpath) == text && getfile("f/a") == entrya && getfile("f/b").empty());
    if (!exists("f.meg")) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f"});
        return 0;
    }
    // Only the two files exist, so a packed archive names only them.
    fuzzcheck(got.clean);
    fuzzcheck((namesin(".") == std::set<std::string>{"f", "f.meg"}));
    std::vector<megentry> entries;
    for (const plainentry &entry : got.entries) {
        const std::string &flatname = entry.fields[0];
        fuzzcheck(flatname == "a" || flatname == "b");
        entries.push_back({entry.tag, flatname, flatname == "a" ? entrya : ""});
    }
    fuzzcheck(getfile("f.meg") == megbytes(entries));
    return 0;
}
