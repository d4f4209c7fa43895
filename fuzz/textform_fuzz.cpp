// The text form scanner on any bytes, as the builder reads them, and the
// builder's work on them as BASE.txt. Promises checked on every input: a text
// form that reads is written back by the dumper's line format and reads again
// the same where it can carry the entries, and the builder writes nothing but
// BASE.dat, which holds exactly the entries read, or nothing when they do not
// read. After a UTF-8 byte order mark the values are held as units, none of
// them zero, and the table holds those units.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "strtable/strtabbuild/strtabbuild.h"
#include "fuzz/fuzzsupport.h"
#include "common/files.h"
#include "strtable/strformat.h"
#include "tests/strtab_fixtures.h"
#include "strtable/textform.h"

namespace {

std::filesystem::path root;

// With wide, whether the file was read as UTF-8 (its values then held as units).
bool readtext(const std::string &path, std::vector<plainentry> &table, bool *wide = nullptr)
{
    fileptr text = openfile(path, "rb");
    fuzzcheck(text);
    heldtable held;
    bool clean = !readtextform(text.get(), held);
    if (clean)
        table = plainentries(held);
    if (wide)
        *wide = held.wide;
    return clean;
}

// Whether units, two bytes each, hold a zero unit.
bool holdszerounit(const std::string &units)
{
    for (std::size_t at = 0; at + 1 < units.size(); at += 2)
        if (units[at] == 0 && units[at + 1] == 0)
            return true;
    return false;
}

// The table a wide text form's entries make, laid out as the builder lays it.
std::string widetable(const std::vector<plainentry> &table)
{
    std::vector<strentry> entries;
    for (const plainentry &entry : table) {
        const std::string &units = entry.fields[valuefield];
        std::u16string value;
        for (std::size_t at = 0; at < units.size(); at += 2)
            value += static_cast<char16_t>(static_cast<unsigned char>(units[at]) | static_cast<unsigned char>(units[at + 1]) << 8);
        entries.push_back({entry.tag, entry.fields[keyfield], value});
    }
    return tablebytes(entries);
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
    putfile("f.txt", text);

    std::vector<plainentry> table;
    bool wide = false;
    bool clean = readtext("f.txt", table, &wide);
    if (clean && wide) {
        // After a UTF-8 byte order mark the values are units, none of them
        // zero; the dumper's line format carries bytes, so no line is
        // written back.
        for (const plainentry &entry : table) {
            fuzzcheck(entry.fields[keyfield].find('\0') == std::string::npos);
            fuzzcheck(entry.fields[valuefield].size() % 2 == 0 && !holdszerounit(entry.fields[valuefield]));
        }
    } else if (clean) {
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
    fuzzcheck(getfile("f.txt") == text);
    if (!clean) {
        fuzzcheck(namesin(".") == std::set<std::string>{"f.txt"});
        return 0;
    }
    fuzzcheck((namesin(".") == std::set<std::string>{"f.dat", "f.txt"}));
    if (wide) {
        fuzzcheck(getfile("f.dat") == widetable(table));
        return 0;
    }
    std::vector<plainentry> back;
    fuzzcheck(readtablewhole("f.dat", back));
    fuzzcheck(back == table);
    return 0;
}
