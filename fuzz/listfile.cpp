// The list file scanner on any bytes, as the packer reads them, and the
// packer's work on them as BASE's list file beside two entry files.
// Promises checked on every input: a list that reads is written back by the
// extractor's line format and reads again the same, and the packer writes
// nothing but BASE.meg, which holds exactly the entries the list names.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "textfile.h"
#include "archive_fixtures.h"
#include "fuzzsupport.h"
#include "listfile.h"
#include "megformat.h"
#include "pack.h"
#include "platform.h"

namespace {

std::filesystem::path root;

struct readentries {
    bool clean = false;
    std::vector<std::uint32_t> tags;
    std::vector<std::string> flatnames;
};

readentries readlistfile(const std::string &path)
{
    readentries got;
    fileptr list = openfile(path, "rb");
    fuzzcheck(list);
    got.clean = readlist(list.get(), path, got.tags, got.flatnames).empty();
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
    putbytes(listpath, text);
    putbytes("f/a", entrya);
    putbytes("f/b", "");

    readentries got = readlistfile(listpath);
    if (got.clean) {
        fuzzcheck(got.tags.size() == got.flatnames.size());
        for (const std::string &flatname : got.flatnames) {
            fuzzcheck(!flatname.empty() && !iswhite(flatname[0]));
            fuzzcheck(flatname.find('\n') == std::string::npos);
        }
        {
            fileptr again = openfile("again", "wb");
            fuzzcheck(again);
            writelistcount(again.get(), static_cast<std::uint32_t>(got.tags.size()));
            for (std::size_t i = 0; i < got.tags.size(); ++i)
                writelistentry(again.get(), got.tags[i], got.flatnames[i]);
        }
        readentries reread = readlistfile("again");
        fuzzcheck(reread.clean && reread.tags == got.tags && reread.flatnames == got.flatnames);
        std::filesystem::remove("again");
    }

    packbase("f");

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck((namesin("f") == std::set<std::string>{listfilename, "a", "b"}));
    fuzzcheck(getbytes(listpath) == text && getbytes("f/a") == entrya && getbytes("f/b").empty());
    if (!exists("f.meg")) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f"});
        return 0;
    }
    // Only the two files exist, so a packed archive names only them.
    fuzzcheck(got.clean);
    fuzzcheck((namesin(".") == std::set<std::string>{"f", "f.meg"}));
    std::vector<megentry> entries;
    for (std::size_t i = 0; i < got.tags.size(); ++i) {
        fuzzcheck(got.flatnames[i] == "a" || got.flatnames[i] == "b");
        entries.push_back({got.tags[i], got.flatnames[i], got.flatnames[i] == "a" ? entrya : ""});
    }
    fuzzcheck(getbytes("f.meg") == megbytes(entries));
    return 0;
}
