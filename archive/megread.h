// Reading an archive's header, name table and record table, checked against
// the archive's real size before anything is allocated or written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Per-entry tables: names in name table order, the rest in record order.
struct megindex {
    std::vector<std::string> flatnames;
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> nameindices;
};

// Each reader gives an empty string when all is well, else why the archive
// is damaged. The stream must sit where the part begins.
std::string readmegheader(FILE *archive, std::uint64_t archivesize, std::uint32_t &count);

// Reads the name and record tables that follow the header and checks that
// every name index is below count and that the bodies lie inside the file.
// The stream is left at the first body. The start fields, which nothing
// trusts, are kept in starts only when it is given (to show them).
std::string readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index,
                          std::vector<std::uint32_t> *starts = nullptr);
