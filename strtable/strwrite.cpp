#include "strwrite.h"

#include "fieldio.h"
#include "strformat.h"

bool writestrtable(FILE *stream, const heldentries &table)
{
    // Each part's size is known before it is written, from the count and the
    // held sums of the fields, so one walk fills all three.
    auto fieldbytes = [&](std::size_t field) {
        return field < table.fieldbytes.size() ? table.fieldbytes[field] : 0;
    };
    std::uint64_t valuesat = countsize + tablerecordsize * table.count;
    std::uint64_t keysat = valuesat + unitsize * fieldbytes(valuefield);
    fieldblock records = openplacedblock(stream, 0);
    fieldblock values = openplacedblock(stream, valuesat);
    fieldblock keys = openplacedblock(stream, keysat);

    putlong(records, table.count);
    std::uint32_t tag;
    std::string_view fields[2];
    entryreader reader = readentries(table);
    for (std::uint32_t i = 0; i < table.count; ++i) {
        nextentry(reader, tag, fields, 2);
        putlong(records, tag);
        putlong(records, static_cast<std::uint32_t>(fields[valuefield].size()));
        putlong(records, static_cast<std::uint32_t>(fields[keyfield].size()));
        putunits(values, fields[valuefield]);
        putbytes(keys, fields[keyfield]);
    }
    // The keys last, so the stream ends at the table's end.
    bool positioned = endfieldblock(records);
    positioned = endfieldblock(values) && positioned;
    return endfieldblock(keys) && positioned;
}
