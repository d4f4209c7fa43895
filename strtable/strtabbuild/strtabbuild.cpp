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

// Whether a trial begin of the table said anything: a report of its own
// hears the lines beginstaged would say, and none reaches the user.
thread_local bool trialsaid = false;
void heardtrial(const std::string &) { trialsaid = true; }

// Begins the table once the text form's count is read, before its entries,
// when beginning it then changes nothing that is said: a table that may be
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

// Whether a text form of textsize bytes can hold count entry lines, each at
// least a tag, a key and a value with a byte between each and a line break:
// a count it cannot hold fails the reading, and the table is not begun with
// room for its records.
bool plausiblecount(std::uint32_t count, std::uint64_t textsize)
{
    constexpr std::uint64_t shortestline = 6;
    return count > 0 && shortestline * count <= textsize + 1;
}

// A table begun before its text form is read: the count and records go
// from the start, the values after the room the records take, each section
// where it lies, and the keys, held until every value is out, after them.
struct earlytable {
    stagedfile staged{stagedway::blocks};
    tableout out;
    std::uint64_t recordsat = 0;  // where the records gathered go
    bool lost = false;            // a seek failed: the table is not whole
};

// Where the values section of a table of count entries starts.
std::uint64_t valuesstart(std::uint32_t count) { return countsize + tablerecordsize * count; }

// The records gathered, written where they go; then back to where the
// values go on, past what their block has written of the units put out.
void putearlyrecords(earlytable &early, const heldtable &table, std::uint32_t count)
{
    FILE *stream = early.staged.stream.get();
    std::uint64_t valuesat = valuesstart(count) + unitsize * table.unitsput - early.staged.block.used;
    if (!streamseek(stream, early.recordsat))
        early.lost = true;
    std::fwrite(early.out.records.data(), 1, early.out.used, stream);
    // Counted with the values, whose block starts the writeback of the
    // file as a whole, so that the sync at the end waits for no more.
    if (early.staged.block.durable)
        countwriteback(stream, early.staged.block.handing, early.out.used);
    early.recordsat += early.out.used;
    early.out.used = 0;
    if (!streamseek(stream, valuesat))
        early.lost = true;
}

// The last records, then the keys after the values. False when the table
// is not whole or could not be put in place.
bool finishearly(earlytable &early, const heldtable &table)
{
    endfieldblock(early.staged.block);
    early.out.putrecords();
    writetablekeys(early.staged.block, table);
    return !early.lost && commitstaged(early.staged);
}

}  // namespace

outcome buildtable(const std::string &textpath, const std::string &tablepath, report &out)
{
    // 1. The text form, read whole before the table is replaced. When the
    // table can be begun first, the entries go straight to it as they are
    // read and only the keys are held; else the whole table is held.
    heldtable table;
    std::uint64_t entrylike = 0;
    earlytable early;
    bool begun = false;
    {
        std::uint64_t textsize = 0;
        fileptr text = openinput(textpath, textsize, out);
        if (!text)
            return out.result;
        tableplace place = [&](std::uint32_t count) -> tableout * {
            if (!plausiblecount(count, textsize) || !beginearly(early.staged, tablepath, out))
                return nullptr;
            if (!streamseek(early.staged.stream.get(), valuesstart(count))) {
                abandonstaged(early.staged);
                return nullptr;
            }
            early.out.values = &early.staged.block;
            // Records a block at a time, after the count.
            early.out.records.resize(256 * 1024);
            putnumberat(early.out.records.data(), count);
            early.out.used = countsize;
            early.out.putrecords = [&early, &table, count] { putearlyrecords(early, table, count); };
            begun = true;
            return &early.out;
        };
        if (problem found = readtextform(text.get(), table, out.meter, textsize, &entrylike, place)) {
            failed(out, problemline(found, textpath));
            return out.result;
        }
    }

    // 2. Count, records, values and keys: in one forward pass into a
    // temporary file beside the table, or around the values already there;
    // the file replaces the old table only when whole.
    if (!begun)
        writestaged(tablepath, out, [&](fieldblock &file) { writestrtable(file, table); });
    else if (!finishearly(early, table))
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
