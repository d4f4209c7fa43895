// The command line of megtool: COMMAND [OPTIONS] ARGS, options anywhere
// after the command until "--". Short options bundle (-lq), and one that
// takes a path or a value takes the rest of its word or the next word
// (-Cdir, -C dir, -j4).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

enum class verbosity { quiet, normal, verbose };

// One of a command's own flags: a letter (-l), a long name (--json), or both
// for one flag (-0, --null).
struct flagshape {
    char letter;           // or 0
    const char *longname;  // or nullptr
    // What the flag takes after it, as usage errors name it ("NAME", "N"), or
    // nullptr for a flag that takes nothing: --as NAME, --as=NAME.
    const char *takes = nullptr;
};

constexpr std::size_t flagsmost = 3;  // the most flags one command has

// What a command takes.
struct commandshape {
    const char *name;
    const char *usage;       // what follows the name in a usage line
    const char *summary;     // what it does, in the list of commands
    const char *help;        // the lines of --help after the usage line
    char valueoption;            // the letter of the option that takes a path ('C', 'o'), or 0
    flagshape flags[flagsmost];  // the command's own flags; the rest stay {0, nullptr}
    const char *verbose;         // what -v tells more, in --help, or nullptr when it tells nothing more
    std::size_t leastargs;       // operands it needs
    std::size_t mostargs;        // operands it takes at most
    // How many of the operands, from the first, name files: an empty one is
    // a usage error. Those after them are names, keys or values, which may
    // be empty.
    std::size_t paths = static_cast<std::size_t>(-1);
};

constexpr std::size_t anynumber = static_cast<std::size_t>(-1);

struct commandline {
    std::vector<std::string> args;   // the operands, in order
    std::string value;               // the path given with valueoption
    bool hasvalue = false;
    std::vector<std::string> flags;  // the flags given, each by its first spelling ("-0" for --null)
    verbosity level = verbosity::normal;
    bool help = false;               // --help or -h: nothing else counts

    // The value given with each flag that takes one, by its first spelling;
    // the last one given counts.
    std::vector<std::pair<std::string, std::string>> values;

    // Whether the flag, by its first spelling, was given.
    bool has(const std::string &flag) const;

    // The value given with the flag, by its first spelling; nullptr when it
    // was not given.
    const std::string *valueof(const std::string &flag) const;
};

// Whether word is one of the options every command takes (-q, -v, -h,
// --help, or a bundle of q, v and h), which may also stand before the
// command.
bool iscommonoption(const std::string &word);

// Reads the words after the command. Gives an empty string, or the usage
// error to say.
std::string parsecommandline(const commandshape &shape, const std::vector<std::string> &words, commandline &line);

// "usage: megtool NAME USAGE".
std::string usageline(const commandshape &shape);
