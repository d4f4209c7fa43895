// The dumper's work on any bytes as BASE.dat, in a scratch directory.
// Promises checked on every input: nothing but BASE.txt is written, the table
// is left alone, a damaged table writes nothing, a clean one gives a text
// form that the builder reads back as the same entries, and a table the text
// form can carry whole builds back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "strtable/strtabbuild/strtabbuild.h"
#include "common/console.h"
#include "strtable/strtabdump/strtabdump.h"
#include "fuzz/fuzzsupport.h"
#include "common/files.h"
#include "strtable/strformat.h"
#include "strtable/strread.h"
#include "strtable/textform.h"

namespace {

std::filesystem::path root;

// Whether dumping and building must give back these very bytes: every entry
// carried by the text form, every unit's high byte zero, no zero unit or key
// byte (each would cut its string), nothing after the last key.
bool carriedwhole(const std::string &bytes, const std::vector<plainentry> &table)
{
    std::uint32_t count = le32at(bytes, 0);
    std::uint64_t at = countsize + tablerecordsize * count;
    std::uint64_t keys = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (textformproblem(table[i].fields[keyfield], table[i].fields[valuefield]))
            return false;
        std::uint64_t record = countsize + tablerecordsize * i;
        for (std::uint32_t u = 0; u < le32at(bytes, record + 4); ++u, at += unitsize)
            if (bytes[at] == '\0' || bytes[at + 1] != '\0')
                return false;
        keys += le32at(bytes, record + 8);
    }
    return bytes.find('\0', at) >= at + keys && at + keys == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = enterscratch("strtabdump");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    resetscratch(root);
    putfile("f.dat", bytes);
    std::vector<plainentry> table;
    bool clean = readtablewhole("f.dat", table);

    dumpbase("f");

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck(getfile("f.dat") == bytes);
    if (!clean) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f.dat"});
        return 0;
    }
    fuzzcheck((namesin(".") == std::set<std::string>{"f.dat", "f.txt"}));

    // One line per entry, with its tag, and its key and value where the text
    // form can carry them.
    heldtable held;
    {
        fileptr text = openfile("f.txt", "rb");
        fuzzcheck(text);
        fuzzcheck(!readtextform(text.get(), held));
    }
    std::vector<plainentry> dumped = plainentries(held);
    fuzzcheck(dumped.size() == table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        fuzzcheck(dumped[i].tag == table[i].tag);
        if (!textformproblem(table[i].fields[keyfield], table[i].fields[valuefield]))
            fuzzcheck(dumped[i] == table[i]);
    }

    if (carriedwhole(bytes, table)) {
        std::filesystem::remove("f.dat");
        buildbase("f");
        fuzzcheck(getfile("f.dat") == bytes);
        fuzzcheck((namesin(".") == std::set<std::string>{"f.dat", "f.txt"}));
    }
    return 0;
}
