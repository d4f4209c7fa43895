// The process and its terminal: the standard streams a tool starts with,
// interruptions (signals on POSIX, console events on Windows), and the
// console a tool talks to: a typed word, a line, a line drawn again, the
// closing pause.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Called first of all at the start of a tool: standard input, output and
// error that the tool was started without are opened on the null device, so
// that no file the tool opens later can take their place and receive its
// messages.
void openstandardstreams();

// Called once at the start of a tool: a limit on the size of files makes a
// write that passes it fail instead of ending the tool, and an interruption (Ctrl+C, a terminal
// closed, SIGTERM; on Windows also Ctrl+Break and a closed console window)
// removes the temporary file being written and restores the terminal before
// the tool ends as the interruption would end it.
void catchinterrupts();

// Writes to a standard output that was closed (a pipe into head that has
// ended) fail instead of ending the process (SIGPIPE is ignored).
void ignoreclosedoutput();

// On Windows, when standard input is a console: reads one word as the
// console gives it, in UTF-16 (whatever its input code page), skipping the
// whitespace before it, drops the rest of its line, puts it in word as the
// tool holds paths (wideword) and gives true; word is empty when the input
// ended first. Otherwise reads nothing and gives false: piped input, and
// every other system, give the word's bytes as they are.
bool readconsoleword(std::string &word);

// On Windows, when stream (standard output or error) is a console: writes
// line and a line break to the console, turned from the ANSI code page into
// the console's output code page, and gives true. Otherwise writes nothing
// and gives false: redirected output, and every other system, take the
// bytes as they are from the stream.
bool writeconsoleline(const std::string &line, FILE *stream = stdout);

// The closing wait for a key press: one whole key, an arrow or function key
// included.
void pausekey();

// Whether stream is a terminal (a console on Windows), where a line may be
// drawn again in place.
bool isterminal(FILE *stream);

// Milliseconds from a fixed point, never going back: how long work has run.
std::uint64_t steadymilliseconds();

// On the terminal that stream is: text in place of the line the cursor is
// on (back to its start, the text, the rest of the line erased), the cursor
// left after the text; empty text erases the line. Written at once, in one
// piece.
void redrawline(FILE *stream, const std::string &text);
