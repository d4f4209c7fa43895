#include "strtable/strtabbuild/strtabbuild.h"

#include "common/console.h"
#include "strtable/heldtable.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/problem.h"
#include "common/stagedfile.h"
#include "strtable/strformat.h"
#include "strtable/strwrite.h"
#include "strtable/textform.h"

namespace {

// Whether a trial begin of the table said anything.
thread_local bool trialsaid = false;
void heardtrial(const std::string &) { trialsaid = true; }

// Begins the table before its text form is read, when beginning it then
// changes nothing that is said: a file beside the text that may be
// replaced, with nothing to say about it (no temporary file left by an
// earlier run). Otherwise nothing is begun or said, and the table waits for
// the whole text form, so that a bad text form is told before a bad table.
bool beginearly(stagedfile &staged, const std::string &tablepath, report &out)
{
    // Standard output takes the table in order, never sought back in.
    if (isstandardoutput(tablepath))
        return false;
    report trial;
    trial.inputs = out.inputs;
    trial.outputs = out.outputs;
    trial.problem = heardtrial;
    trialsaid = false;
    if (!beginstaged(staged, tablepath, trial) || trialsaid) {
        abandonstaged(staged);
        return false;
    }
    out.outputs = std::move(trial.outputs);
    out.outputbegun = true;
    return true;
}

// Where the values section of a table of count entries starts.
std::uint64_t valuesstart(std::uint32_t count) { return 4 + 12 * std::uint64_t{count}; }

// Whether a text form of textsize bytes can hold count entry lines, each at
// least a tag, a key and a value with a byte between each and a line break:
// a count it cannot hold fails the reading, and the table is not begun with
// room for its records.
bool plausiblecount(std::uint32_t count, std::uint64_t textsize)
{
    constexpr std::uint64_t shortestline = 6;
    return count > 0 && shortestline * count <= textsize + 1;
}

// The count and the records before the values put out, and the keys after
// them. False when the file could not be moved in.
bool finishtable(stagedfile &staged, const heldtable &table)
{
    endfieldblock(staged.block);
    if (!streamseek(staged.stream.get(), 0))
        return false;
    writetablerecords(staged.block, table);
    endfieldblock(staged.block);
    if (!streamseek(staged.stream.get(), valuesstart(table.count) + unitsize * table.unitsput))
        return false;
    writetablekeys(staged.block, table);
    return true;
}

}  // namespace

outcome buildtable(const std::string &textpath, const std::string &tablepath, report &out)
{
    // 1. The text form, read whole before the table is replaced. When the
    // table can be begun first, the values go straight to it as they are
    // read, after the room its records will take; else they are held too.
    heldtable table;
    std::uint64_t entrylike = 0;
    stagedfile staged(stagedway::blocks);
    bool early = false;
    {
        std::uint64_t textsize = 0;
        fileptr text = openinput(textpath, textsize, out);
        if (!text)
            return out.result;
        valuesplace valuesout = [&](std::uint32_t count) -> fieldblock * {
            if (!plausiblecount(count, textsize) || !beginearly(staged, tablepath, out))
                return nullptr;
            if (!streamseek(staged.stream.get(), valuesstart(count))) {
                abandonstaged(staged);
                return nullptr;
            }
            early = true;
            return &staged.block;
        };
        if (problem found = readtextform(text.get(), table, out.meter, textsize, &entrylike, valuesout)) {
            failed(out, problemline(found, textpath));
            return out.result;
        }
    }

    // 2. Count, records, values and keys: in one forward pass into a
    // temporary file beside the table, or around the values already there;
    // the file replaces the old table only when whole.
    if (!early)
        writestaged(tablepath, out, [&](fieldblock &file) { writestrtable(file, table); });
    else if (!finishtable(staged, table) || !commitstaged(staged))
        failed(out, cannotwrite(tablepath));
    // The lines past the count are still ignored, but not in silence.
    if (entrylike > 0 && out.result != outcome::failed)
        warned(out, entrylikelines(textpath, entrylike, table.count));
    return out.result;
}

void buildbase(const std::string &base)
{
    workonbase(base, true,
               [](const std::string &name, report &out) { return buildtable(name + textsuffix, name + tablesuffix, out); });
}
