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

// The closing wait for a key press.
void waitforkey();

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
