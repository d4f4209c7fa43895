#include "strtable/stredit.h"

#include <map>
#include <string_view>

#include "common/fieldio.h"
#include "common/heldentries.h"
#include "common/messages.h"
#include "common/pairing.h"
#include "common/problem.h"
#include "strtable/po/pofile.h"
#include "common/stagedfile.h"
#include "strtable/strinspect.h"
#include "strtable/textform.h"

namespace {

// No entry's index can equal this: a count is at most 0xFFFFFFFF, so the last index is at most
// 0xFFFFFFFE.
constexpr std::uint32_t noentry = 0xFFFFFFFF;

// A table held whole, and where each entry's key and value lie in it.
struct heldfile {
    std::string path;
    unittable table;
    std::vector<std::uint64_t> keyat, valueat;  // in bytes

    std::uint32_t count() const { return static_cast<std::uint32_t>(table.layout.tags.size()); }
    // The view points into table.keys, so it holds only while this heldfile lives and its table is
    // unchanged.
    std::string_view key(std::uint32_t i) const
    {
        return std::string_view(table.keys).substr(static_cast<std::size_t>(keyat[i]), table.layout.keylengths[i]);
    }
    std::string_view units(std::uint32_t i) const
    {
        return std::string_view(table.values)
            .substr(static_cast<std::size_t>(valueat[i]), static_cast<std::size_t>(unitsize * table.layout.valuelengths[i]));
    }
};

// Reads the table at file.path whole; an edited one is the one input of the
// run that its output may replace. False with the failure said.
bool holdtable(heldfile &file, bool edited, report &out)
{
    // Counted before the read, so that inputs the read adds can be told from those noted earlier.
    std::size_t inputs = out.inputs.size();
    if (!readunittablefile(file.path, file.table, out))
        return false;
    if (edited)
        mayreplaceinputs(out, inputs);
    std::uint32_t count = file.count();
    // Two 8-byte offsets an entry, checked before the reserves ask for them: a million entries
    // need 16 million bytes.
    std::uint64_t need = std::uint64_t{16} * count;
    if (!fitsinmemory(need)) {
        failed(out, needsmemory(file.path, need, physicalmemory()));
        return false;
    }
    file.keyat.reserve(count);
    file.valueat.reserve(count);
    // The table stores lengths but no offsets, so the starts are running sums: values of 3, 2 and
    // 4 units start at bytes 0, 6 and 10.
    std::uint64_t keyat = 0, valueat = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        file.keyat.push_back(keyat);
        file.valueat.push_back(valueat);
        keyat += file.table.layout.keylengths[i];
        valueat += unitsize * file.table.layout.valuelengths[i];
    }
    return true;
}

// A value's characters as the text form holds them: the low byte of each
// unit, up to the first zero.
std::string textchars(std::string_view units)
{
    std::string chars(units.size() / unitsize, '\0');
    if (!chars.empty())
        narrowunits(&chars[0], units.data(), chars.size());
    cutfield(chars, 0);
    return chars;
}

// A value as its entry's line in the text form shows it.
std::string textvalue(std::string_view units) { return linevalue(textchars(units)); }

// What an edit makes of the held table.
struct tableedit {
    std::vector<bool> removed;      // by entry; empty when none is
    std::uint32_t removedcount = 0;
    std::uint32_t set = noentry;    // the entry whose value is set
    bool add = false;               // or a new entry after the others
    // The key is written only for a new entry; the units serve a new entry and a set one alike.
    std::string key, units;
    // Borrowed from the caller, so it must outlive the writing; nullptr when no tag was given.
    const std::uint32_t *tag = nullptr;
};

// Byte ranges of one section written a run of neighbours at a time.
struct sectionruns {
    fieldblock &file;
    std::string_view section;
    // The run not yet written; with length 0 there is none, and a flush writes no bytes.
    std::uint64_t at = 0, length = 0;

    void flush()
    {
        putbytes(file, section.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)));
        length = 0;
    }
    void add(std::uint64_t from, std::uint64_t n)
    {
        // A gap ends the run. With values at bytes 0, 6 and 10 and the second removed, the run of
        // 6 bytes from 0 is written when the third arrives, since 0 + 6 is not 10.
        if (length > 0 && at + length != from)
            flush();
        if (length == 0)
            at = from;
        length += n;
    }
};

// Makes one pass over the entries for each section, in the file's order: records, values, keys.
// The passes must skip the same entries and put a new one last, since a reader finds a value or
// key only by adding up the lengths before it.
void writeedited(fieldblock &file, const heldfile &held, const tableedit &edit)
{
    const tablelayout &layout = held.table.layout;
    const std::uint32_t count = held.count();
    // When a value is set, removed is empty, so it must not be indexed without the first test.
    auto gone = [&](std::uint32_t i) { return !edit.removed.empty() && edit.removed[i]; };
    const std::uint32_t newunits = static_cast<std::uint32_t>(edit.units.size() / unitsize);
    putlong(file, count - edit.removedcount + (edit.add ? 1 : 0));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (gone(i))
            continue;
        bool set = i == edit.set;
        putlong(file, set && edit.tag ? *edit.tag : layout.tags[i]);
        putlong(file, set ? newunits : layout.valuelengths[i]);
        putlong(file, layout.keylengths[i]);
    }
    if (edit.add) {
        putlong(file, edit.tag ? *edit.tag : 0);
        putlong(file, newunits);
        putlong(file, static_cast<std::uint32_t>(edit.key.size()));
    }
    sectionruns values{file, held.table.values};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (gone(i))
            continue;
        if (i == edit.set) {
            // The waiting neighbours come before this entry, so they must be written before its
            // new units. The old units are never added to a run, and the next value starts a fresh
            // one.
            values.flush();
            putbytes(file, edit.units);
        } else {
            values.add(held.valueat[i], unitsize * layout.valuelengths[i]);
        }
    }
    // No later gap writes the last run, and it must precede a new entry's units.
    values.flush();
    if (edit.add)
        putbytes(file, edit.units);
    // Setting a value leaves the key as it was, so only removal breaks these runs.
    sectionruns keys{file, held.table.keys};
    for (std::uint32_t i = 0; i < count; ++i)
        if (!gone(i))
            keys.add(held.keyat[i], layout.keylengths[i]);
    keys.flush();
    if (edit.add)
        putbytes(file, edit.key);
}

outcome settable(const std::string &tablepath, const std::string &key, const std::string &value, const std::uint32_t *tag,
            report &out)
{
    tableedit edit;
    if (!textunits(value, edit.units)) {
        failed(out, notutf8value(key));
        return out.result;
    }
    heldfile held;
    held.path = tablepath;
    if (!holdtable(held, true, out))
        return out.result;
    const std::uint32_t count = held.count();
    for (std::uint32_t i = 0; i < count; ++i)
        if (held.key(i) == key)
            edit.set = i;
    if (edit.set == noentry && count == lengthmax) {
        failed(out, toomanyentries(tablepath));
        return out.result;
    }
    edit.add = edit.set == noentry;
    edit.key = key;
    edit.tag = tag;
    writestaged(tablepath, out, [&](fieldblock &file) { writeedited(file, held, edit); });
    if (out.result == outcome::failed)
        return out.result;
    if (const char *problem = textformproblem(key, textchars(edit.units)))
        refused(out, problemline(uncarried(edit.add ? count : edit.set, key, problem), "the text form of " + tablepath));
    return out.result;
}

outcome removetable(const std::string &tablepath, const std::vector<std::string> &keys, report &out)
{
    heldfile held;
    held.path = tablepath;
    if (!holdtable(held, true, out))
        return out.result;
    // The transparent comparison lets find take a string_view, without a string being built for
    // each entry.
    std::map<std::string, bool, std::less<>> chosen;  // each key, and whether an entry has it
    for (const std::string &key : keys)
        chosen.emplace(key, false);
    tableedit edit;
    edit.removed.assign(held.count(), false);
    for (std::uint32_t i = 0; i < held.count(); ++i) {
        auto choice = chosen.find(held.key(i));
        if (choice == chosen.end())
            continue;
        choice->second = true;
        edit.removed[i] = true;
        ++edit.removedcount;
    }
    if (edit.removedcount > 0)
        writestaged(tablepath, out, [&](fieldblock &file) { writeedited(file, held, edit); });
    if (out.result == outcome::failed)
        return out.result;
    for (const std::string &key : keys) {
        // Goes by the keys as given, so the reports keep that order; marking a missing key as met
        // keeps one given twice from being reported twice.
        if (bool &met = chosen[key]; !met) {
            refused(out, missingkey(tablepath, key));
            met = true;
        }
    }
    return out.result;
}

outcome difftable(const std::string &first, const std::string &second,
             const std::function<void(const std::string &)> *line, report &out)
{
    heldfile a, b;
    a.path = first;
    b.path = second;
    if (!holdtable(a, false, out) || !holdtable(b, false, out))
        return out.result;
    pairing pairs = pairbyname(
        a.count(), [&](std::uint32_t i) { return a.key(i); }, b.count(), [&](std::uint32_t j) { return b.key(j); });
    comparison files;
    files.name = [&](int side, std::uint32_t i) { return (side == 0 ? a : b).key(i); };
    files.tag = [&](int side, std::uint32_t i) { return (side == 0 ? a : b).table.layout.tags[i]; };
    // Compares whole units, so values that differ only in high bytes count as changed: 0x0141 and
    // 0x0041 differ, though both are shown by the low byte 0x41. Both tables are in memory, so the
    // comparison cannot fail and gives true.
    files.samebody = [&](std::uint32_t i, std::uint32_t j, bool &same) {
        same = a.units(i) == b.units(j);
        return true;
    };
    files.changed = [&](std::uint32_t i, std::uint32_t j, const std::function<void(const std::string &)> &say) {
        say("< " + printable(textvalue(a.units(i))));
        say("> " + printable(textvalue(b.units(j))));
    };
    // Only done becomes partial, so a failure already noted is not hidden.
    if (comparepaired(pairs, b.count(), files, line) == compared::different && out.result == outcome::done)
        out.result = outcome::partial;
    return out.result;
}

}  // namespace

outcome setentry(const std::string &tablepath, const std::string &key, const std::string &value,
                 const std::uint32_t *tag, report &out)
{
    return settable(tablepath, key, value, tag, out);
}

outcome removekeys(const std::string &tablepath, const std::vector<std::string> &keys, report &out)
{
    return removetable(tablepath, keys, out);
}

outcome difftables(const std::string &first, const std::string &second,
                   const std::function<void(const std::string &)> *line, report &out)
{
    return difftable(first, second, line, out);
}
