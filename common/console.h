// The console frame every tool runs: one prompt, one word, the work, a pause.
#pragma once

#include <string>
#include <vector>

#include "common/report.h"

// Writes the prompt, then reads one word from standard input: whitespace
// before it is skipped and it ends before the next whitespace character.
// False when standard input ends before any word.
bool askbasename(const char *prompt, std::string &base);

// One message line on standard output, flushed at once.
void say(const std::string &line);

// A report whose progress and problem lines are both said on the console;
// an input that cannot be opened is "FILE NOT FOUND" when fixedwording.
report consolereport(bool fixedwording);

// What one interactive program does with BASE: its work on the paths made
// from it, told through out.
using basework = outcome (*)(const std::string &base, report &out);

// Runs a program's work on BASE as the console tells it: with the console's
// report (consolereport), within memory (withinmemory), the one wrap the
// interactive programs have, and with the count of the refusals not said.
void workonbase(const std::string &base, bool fixedwording, basework work);

// What a tool reads, which it also takes as the one argument it is started
// with: a file of that suffix, or with none a directory.
struct droppable {
    const char *suffix;
};

// Runs the whole frame around work and gives the exit status, always 0.
// Without a word the work is not run. Started with the one argument of a
// path to what it reads (a file dropped on it in Explorer), it works on that
// in its directory as if its name had been typed there.
int runconsole(const char *prompt, void (*work)(const std::string &base), const droppable &reads, int argc,
               char **argv);
