// Where a tool's work tells what it does and what went wrong, and what came
// of the run as a whole. The interactive tools send both kinds of line to the
// console; a scripted front end may send them elsewhere or drop progress.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/files.h"
#include "common/workmeter.h"

enum class outcome {
    done,     // everything was done
    partial,  // the work went through, but something was refused or not carried
    failed,   // stopped early: the output was not written or replaced
};

// A file of this run, by its whole identity (identifystream), and the path
// it was named by.
struct runfile {
    fileid id;
    std::string path;
};

struct report {
    void (*progress)(const std::string &line) = nullptr;  // null: no progress lines
    void (*entry)(const std::string &line) = nullptr;     // null: no progress line per entry
    void (*problem)(const std::string &line) = nullptr;
    // Told after each entry of a long run (workdone); null: no such line.
    workmeter *meter = nullptr;
    // The line for an input that cannot be opened, where a tool's wording is
    // fixed, which a line with the path and the system's reason follows;
    // null for "cannot open PATH: REASON".
    const char *notfound = nullptr;
    // Whether a line about one entry also names the file it is in. The
    // console runs on one BASE and leaves it out; a front end that may run on
    // several files names it.
    bool entryfile = false;
    outcome result = outcome::done;
    std::uint64_t refusals = 0;  // refused() lines not yet summed up, said or not
    // The inputs opened before the first output was begun, which no output
    // may replace, and the existing files that outputs replace, which no
    // input opened later may be (an entry file that is the archive).
    std::vector<runfile> inputs;
    std::vector<runfile> outputs;
    bool outputbegun = false;
};

// How many refused() lines are said before the rest are only counted: an
// archive of a million bad names gets a hundred lines and a count.
constexpr std::uint64_t refusalsshown = 100;

// A progress line about the run ("number of files: N").
void progress(report &out, const std::string &line);

// A progress line about one entry ("extracting: NAME").
void entryprogress(report &out, const std::string &line);

// Something the work refused or could not carry; it goes on. Past the first
// refusalsshown such lines, the rest are counted and told in one line by
// failed() or endreport().
void refused(report &out, const std::string &line);

// Something worth knowing that changes nothing of the work or its outcome.
void warned(report &out, const std::string &line);

// Why the work stops; its output stays as it was.
void failed(report &out, const std::string &line);

// Ends the work's lines: says how many refused() lines were not said.
void endreport(report &out);

// Opens an input file and gives its size. A file that cannot be opened, or
// that is not a regular file (a FIFO, a device, a directory, or a link to
// one, none of which is read or waited on), or that is a file an output of
// this run replaces, fails the work with one line and gives nullptr. An
// input opened before any output is begun is noted in out.inputs.
fileptr openinput(const std::string &path, std::uint64_t &size, report &out);

// The inputs opened since out.inputs held from of them are the file that an
// edit replaces: its output may replace them, as no other output may.
void mayreplaceinputs(report &out, std::size_t from);

// Whether the file at path, of the identity local among its directory's
// files (openexisting), is one of the run's inputs.
bool isinput(const report &out, const fileid &local, const std::string &path);

// Whether it is a file an output of the run replaces.
bool isoutput(const report &out, const fileid &local, const std::string &path);

// Runs work() and gives its outcome. An allocation that fails, which the
// tools' checks against the file sizes and the machine's memory leave only
// for a machine short of memory, fails the work with one line instead of
// ending the program; staged outputs go as the work unwinds, so nothing is
// written.
template <typename Work>
outcome withinmemory(report &out, Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        failed(out, outofmemory());
        return out.result;
    }
}
