// The console frame every tool runs: one prompt, one word, the work, a pause.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

// Writes the prompt, then reads one word from standard input: whitespace
// before it is skipped and it ends before the next whitespace character.
// False when standard input ends before any word.
bool askbasename(const char *prompt, std::string &base);

// One message line on standard output, flushed at once.
void say(const std::string &line);

// Opens the input file a tool works from and gives its size. Says
// "FILE NOT FOUND" when it cannot be opened, or "cannot read PATH" when its
// size cannot be told, and gives nullptr after either.
fileptr openinput(const std::string &path, std::uint64_t &size);

// The closing wait for a key press.
void waitforkey();

// Runs the whole frame around work and gives the exit status, always 0.
// Without a word the work is not run.
int runconsole(const char *prompt, void (*work)(const std::string &base));

// The bytes 0x09 to 0x0D and the blank; no byte of 0x80 or above.
inline bool iswhite(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A name or key as a message can show it on one line: control bytes
// become '?'.
std::string printable(const std::string &text);
