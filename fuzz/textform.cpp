// The text form scanner on any bytes, as the builder reads them, and the
// builder's work on them as BASE.txt. Promises checked on every input: a text
// form that reads is written back by the dumper's line format and reads again
// the same where it can carry the entries, and the builder writes nothing but
// BASE.dat, which holds exactly the entries read, or nothing when they do not
// read.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "build.h"
#include "fuzzsupport.h"
#include "platform.h"
#include "strformat.h"
#include "textform.h"

namespace {

std::filesystem::path root;

bool readtext(const std::string &path, std::vector<plainentry> &table)
{
    fileptr text = openfile(path, "rb");
    fuzzcheck(text);
    heldtable held;
    bool clean = readtextform(text.get(), path, held).empty();
    if (clean)
        table = plainentries(held);
    return clean;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = enterscratch("textform");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    resetscratch(root);
    putbytes("f.txt", text);

    std::vector<plainentry> table;
    bool clean = readtext("f.txt", table);
    if (clean) {
        bool carried = true;
        for (const plainentry &entry : table) {
            fuzzcheck(entry.fields[keyfield].find('\0') == std::string::npos &&
                      entry.fields[valuefield].find('\0') == std::string::npos);
            carried = carried && !textformproblem(entry.fields[keyfield], entry.fields[valuefield]);
        }
        if (carried) {
            {
                fileptr again = openfile("again", "wb");
                fuzzcheck(again);
                fieldblock lines = openfieldblock(again.get());
                writetextcount(lines, static_cast<std::uint32_t>(table.size()));
                for (const plainentry &entry : table)
                    writetextentry(lines, entry.tag, entry.fields[keyfield], entry.fields[valuefield]);
                endfieldblock(lines);
            }
            std::vector<plainentry> reread;
            fuzzcheck(readtext("again", reread));
            fuzzcheck(reread == table);
            std::filesystem::remove("again");
        }
    }

    buildbase("f");

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck(getbytes("f.txt") == text);
    if (!clean) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f.txt"});
        return 0;
    }
    fuzzcheck((namesin(".") == std::set<std::string>{"f.dat", "f.txt"}));
    std::vector<plainentry> back;
    fuzzcheck(readtablewhole("f.dat", back));
    fuzzcheck(back == table);
    return 0;
}
