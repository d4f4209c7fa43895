#include "strwrite.h"

#include "fieldio.h"

void writestrtable(FILE *stream, const strtable &table)
{
    std::uint32_t count = static_cast<std::uint32_t>(table.tags.size());
    writelong(stream, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        writelong(stream, table.tags[i]);
        writelong(stream, static_cast<std::uint32_t>(table.values[i].size()));
        writelong(stream, static_cast<std::uint32_t>(table.keys[i].size()));
    }
    for (const std::string &value : table.values)
        writeinpieces(stream, value, writeunistr);
    for (const std::string &key : table.keys)
        writeinpieces(stream, key, writestr);
}
