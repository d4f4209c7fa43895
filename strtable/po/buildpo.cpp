#include "common/messages.h"
#include "strtable/po/po.h"
#include "strtable/po/pofile.h"
#include "common/problem.h"
#include "common/stagedfile.h"

outcome buildpo(const std::string &popath, const std::string &tablepath, bool usefuzzy, report &out)
{
    // 1. The PO file, read whole before the table is begun, its entries laid
    // out in the one buffer the file was read into.
    poentries entries;
    {
        std::uint64_t posize = 0;
        fileptr po = openinput(popath, posize, out);
        if (!po)
            return out.result;
        if (problem found = readpoentries(po.get(), posize, usefuzzy, entries, out.meter)) {
            failed(out, problemline(found, popath));
            return out.result;
        }
    }

    // 2. Count, records, values and keys, in one forward pass into a
    // temporary file beside the table, which replaces the old one only when
    // whole.
    writestaged(tablepath, out, [&](fieldblock &file) { writepotable(file, entries); });
    return out.result;
}
