// The text form scanner on any bytes, as the builder reads them, and the
// builder's work on them as BASE.txt. Promises checked on every input: a text
// form that reads is written back by the dumper's line format and reads again
// the same where it can carry the entries, and the builder writes nothing but
// BASE.dat, which holds exactly the entries read, or nothing when they do not
// read.
#include <cstdint>
#include <set>
#include <string>

#include "build.h"
#include "fuzzsupport.h"
#include "platform.h"
#include "strformat.h"
#include "strread.h"
#include "textform.h"

namespace {

std::filesystem::path root;

bool readtext(const std::string &path, strtable &table)
{
    fileptr text = openfile(path, "rb");
    fuzzcheck(text);
    return readtextform(text.get(), path, table).empty();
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

    strtable table;
    bool clean = readtext("f.txt", table);
    if (clean) {
        fuzzcheck(table.keys.size() == table.tags.size() && table.values.size() == table.tags.size());
        bool carried = true;
        for (std::size_t i = 0; i < table.tags.size(); ++i)
            carried = carried && !textformproblem(table.keys[i], table.values[i]);
        if (carried) {
            {
                fileptr again = openfile("again", "wb");
                fuzzcheck(again);
                writetextcount(again.get(), static_cast<std::uint32_t>(table.tags.size()));
                for (std::size_t i = 0; i < table.tags.size(); ++i)
                    writetextentry(again.get(), table.tags[i], table.keys[i], table.values[i]);
            }
            strtable reread;
            fuzzcheck(readtext("again", reread));
            fuzzcheck(reread.tags == table.tags && reread.keys == table.keys && reread.values == table.values);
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
    std::string built = getbytes("f.dat");
    strtable back;
    {
        fileptr in = openfile("f.dat", "rb");
        fuzzcheck(in);
        fuzzcheck(readstrtable(in.get(), built.size(), back).empty());
    }
    fuzzcheck(back.tags == table.tags && back.keys == table.keys && back.values == table.values);
    return 0;
}
