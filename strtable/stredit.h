// Editing a string table without dumping it, and comparing two tables.
//
// An edit reads the table whole, with every unit of its values kept, as the
// PO commands hold it, and writes a whole new table beside it, which
// replaces the old one only once it is complete and on the disk. Keys are
// matched byte for byte; where several entries share a key, the value set is
// that of the last of them, and a removal removes them all.
//
// The comparison pairs the entries by key, in the lines of pairing.h; after
// an M line come the two values as the text form shows them, "< " before the
// first file's and "> " before the second's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"

// Sets the value of the entry key to the units of value, UTF-8 text, or adds
// the entry at the end where no entry has the key. With tag, the entry gets
// that tag; without it an entry set keeps its own and a new one gets 0. An
// entry the text form cannot carry is said as check says it.
outcome setentry(const std::string &tablepath, const std::string &key, const std::string &value,
                 const std::uint32_t *tag, report &out);

// Removes every entry of each key; a key no entry has is reported, and a
// table none of whose entries has a key given is left as it is.
outcome removekeys(const std::string &tablepath, const std::vector<std::string> &keys, report &out);

// Gives line each line of the difference between the tables at first and
// second; with no line, says nothing and stops at the first difference.
// Gives outcome::done when they are the same, outcome::partial when they
// differ, and outcome::failed, with the failure said, when either could not
// be read.
outcome difftables(const std::string &first, const std::string &second,
                   const std::function<void(const std::string &)> *line, report &out);
