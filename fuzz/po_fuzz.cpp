// The PO commands on any bytes, taken both as a PO file and as a string
// table, in a scratch directory. Promises checked on every input: building
// writes nothing but the table, and exactly the entries the PO file reads as,
// or nothing when it does not read; dumping a table that reads writes a PO
// file that reads back as the same tags, with the same keys and values where
// nothing was reported, and whole tables round-trip to the same bytes.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "common/files.h"
#include "strtable/po/po.h"
#include "strtable/po/pofile.h"
#include "strtable/strunits.h"

namespace {

std::filesystem::path root;

bool readpo(const std::string &path, unittable &table)
{
    fileptr po = openfile(path, "rb");
    fuzzcheck(po);
    return !readpofile(po.get(), false, table);
}

bool readtable(const std::string &path, unittable &table)
{
    fileptr in = openfile(path, "rb");
    std::uint64_t size = 0;
    fuzzcheck(in && streamsize(in.get(), size));
    return !readunittable(in.get(), size, table);
}

bool same(const unittable &a, const unittable &b)
{
    return a.layout.tags == b.layout.tags && a.layout.valuelengths == b.layout.valuelengths &&
           a.layout.keylengths == b.layout.keylengths && a.values == b.values && a.keys == b.keys;
}

// Whether the PO file can carry every entry of table as it is.
bool carriedwhole(const unittable &table)
{
    std::string text;
    std::size_t keyat = 0, valueat = 0;
    for (std::size_t i = 0; i < table.layout.tags.size(); ++i) {
        if (pokeytext(table.keys.data() + keyat, table.layout.keylengths[i], text) ||
            povaluetext(table.values.data() + valueat, table.layout.valuelengths[i], text))
            return false;
        keyat += table.layout.keylengths[i];
        valueat += 2 * std::size_t{table.layout.valuelengths[i]};
    }
    return true;
}

// The bytes as a PO file, built into a table.
void buildfrom(const std::string &bytes)
{
    putfile("f.po", bytes);
    unittable read;
    bool clean = readpo("f.po", read);
    report out;
    outcome result = buildpo("f.po", "f.dat", false, out);

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck(getfile("f.po") == bytes);
    fuzzcheck((result == outcome::done) == clean);
    if (!clean) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f.po"});
        return;
    }
    fuzzcheck((namesin(".") == std::set<std::string>{"f.dat", "f.po"}));
    unittable built;
    fuzzcheck(readtable("f.dat", built));
    fuzzcheck(same(built, read));
}

// The bytes as a table, dumped to a PO file and built again.
void dumpfrom(const std::string &bytes)
{
    putfile("t.dat", bytes);
    unittable table;
    bool clean = readtable("t.dat", table);
    report out;
    outcome result = dumppo("t.dat", "t.po", out);

    fuzzcheck(namesin(root) == std::set<std::string>{"w"});
    fuzzcheck(getfile("t.dat") == bytes);
    if (!clean) {
        fuzzcheck(result == outcome::failed);
        fuzzcheck(namesin(".") == std::set<std::string>{"t.dat"});
        return;
    }
    bool whole = carriedwhole(table);
    fuzzcheck(result == (whole ? outcome::done : outcome::partial));
    unittable dumped;
    fuzzcheck(readpo("t.po", dumped));
    fuzzcheck(dumped.layout.tags == table.layout.tags);
    if (whole) {
        fuzzcheck(same(dumped, table));
        report again;  // a report is one run's: its inputs are not this one's
        fuzzcheck(buildpo("t.po", "t.dat", false, again) == outcome::done);
        unittable built;
        fuzzcheck(readtable("t.dat", built));
        fuzzcheck(same(built, table));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = enterscratch("po");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    resetscratch(root);
    buildfrom(bytes);
    resetscratch(root);
    dumpfrom(bytes);
    return 0;
}
