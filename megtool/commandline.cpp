#include "megtool/commandline.h"

#include <algorithm>

#include "common/messages.h"

namespace {

std::string tryhelp(const commandshape &shape)
{
    return std::string("; try 'megtool ") + shape.name + " --help'";
}

// The flag of shape spelt -letter; nullptr when it has none.
const flagshape *letterflag(const commandshape &shape, char letter)
{
    // Unfilled slots have letter 0, and the first test keeps them from matching.
    for (const flagshape &flag : shape.flags)
        if (flag.letter && flag.letter == letter)
            return &flag;
    return nullptr;
}

// The flag of shape whose long option is word ("--json"); nullptr when it
// has none.
const flagshape *longoption(const commandshape &shape, const std::string &word)
{
    for (const flagshape &flag : shape.flags)
        if (flag.longname && word == flag.longname)
            return &flag;
    return nullptr;
}

// A flag given once or more counts once, by its first spelling.
void giveflag(commandline &line, const flagshape &flag)
{
    // The letter wins when there is one: a flag with '0' and "--null" is stored as "-0" either
    // way, one with only "--json" as "--json".
    std::string spelling = flag.letter ? std::string("-") + flag.letter : std::string(flag.longname);
    if (!line.has(spelling))
        line.flags.push_back(spelling);
}

// A flag that takes a value, with it; a later one replaces an earlier.
void giveflagvalue(commandline &line, const flagshape &flag, const std::string &value)
{
    // Recorded among the flags too, so has also answers for flags with a value. "--as=A --as=B"
    // leaves one pair, holding B.
    giveflag(line, flag);
    std::string spelling = flag.letter ? std::string("-") + flag.letter : std::string(flag.longname);
    for (auto &given : line.values) {
        if (given.first == spelling) {
            given.second = value;
            return;
        }
    }
    line.values.emplace_back(spelling, value);
}

}  // namespace

bool commandline::has(const std::string &flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

const std::string *commandline::valueof(const std::string &flag) const
{
    for (const auto &given : values)
        if (given.first == flag)
            return &given.second;
    return nullptr;
}

std::string usageline(const commandshape &shape) { return std::string("usage: megtool ") + shape.name + " " + shape.usage; }

bool iscommonoption(const std::string &word)
{
    if (word == "--help")
        return true;
    // "-qv" passes; "-" is too short, and "-ql" fails on the l.
    return word.size() >= 2 && word[0] == '-' && word.find_first_not_of("qvh", 1) == std::string::npos;
}

std::string parsecommandline(const commandshape &shape, const std::vector<std::string> &words, commandline &line)
{
    // --help wins over whatever else the line holds, right or wrong.
    for (const std::string &word : words) {
        if (word == "--")
            break;
        if (word == "--help" || word == "-h") {
            line.help = true;
            return std::string();
        }
    }
    auto unknown = [&](const std::string &option) {
        return std::string(shape.name) + ": unknown option " + printable(option) + tryhelp(shape);
    };
    bool options = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (!options || word.size() < 2 || word[0] != '-') {
            line.args.push_back(word);  // "-" too: standard input or output
        } else if (word == "--") {
            options = false;
        } else if (word[1] == '-') {
            // A flag that takes a value: --as NAME, or --as=NAME.
            std::size_t equals = word.find('=');
            const flagshape *flag = longoption(shape, word.substr(0, equals));
            if (flag && flag->takes && equals != std::string::npos) {
                giveflagvalue(line, *flag, word.substr(equals + 1));
                continue;
            }
            if (flag && flag->takes) {
                if (i + 1 == words.size())
                    return std::string(shape.name) + ": " + word + " needs " + flag->takes + tryhelp(shape);
                giveflagvalue(line, *flag, words[++i]);
                continue;
            }
            if (!flag || equals != std::string::npos)
                return unknown(word);
            giveflag(line, *flag);
        } else {
            // One letter after another; a path ends the word.
            for (std::size_t at = 1; at < word.size(); ++at) {
                char letter = word[at];
                if (letter == 'q') {
                    line.level = verbosity::quiet;
                } else if (letter == 'v' && shape.verbose) {
                    line.level = verbosity::verbose;
                } else if (letter == 'h') {
                    line.help = true;
                    return std::string();
                } else if (const flagshape *flag = letterflag(shape, letter)) {
                    if (!flag->takes) {
                        giveflag(line, *flag);
                        continue;
                    }
                    // Its value, as a path is taken: the rest of the word
                    // (-j4) or the next word (-j 4).
                    if (at + 1 < word.size())
                        giveflagvalue(line, *flag, word.substr(at + 1));
                    else if (i + 1 < words.size())
                        giveflagvalue(line, *flag, words[++i]);
                    else
                        return std::string(shape.name) + ": -" + letter + " needs " + flag->takes + tryhelp(shape);
                    break;
                } else if (shape.valueoption && letter == shape.valueoption) {
                    if (at + 1 < word.size()) {
                        line.value = word.substr(at + 1);
                    } else if (i + 1 < words.size()) {
                        line.value = words[++i];
                    } else {
                        return std::string(shape.name) + ": -" + letter + " needs a path" + tryhelp(shape);
                    }
                    line.hasvalue = true;
                    break;
                } else {
                    return unknown(std::string("-") + letter);
                }
            }
        }
    }
    if (line.args.size() < shape.leastargs || line.args.size() > shape.mostargs)
        return usageline(shape);
    // An unset variable in a script: "" joined to a name is a name at the
    // root of the file system.
    bool empty = line.hasvalue && line.value.empty();
    for (std::size_t i = 0; i < line.args.size() && i < shape.paths; ++i)
        empty = empty || line.args[i].empty();
    if (empty)
        return std::string(shape.name) + ": an empty path names no file" + tryhelp(shape);
    return std::string();
}
