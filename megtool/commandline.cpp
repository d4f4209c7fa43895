#include "commandline.h"

#include "messages.h"

namespace {

std::string tryhelp(const commandshape &shape)
{
    return std::string("; try 'megtool ") + shape.name + " --help'";
}

}  // namespace

std::string usageline(const commandshape &shape) { return std::string("usage: megtool ") + shape.name + " " + shape.usage; }

std::string parsecommandline(const commandshape &shape, const std::vector<std::string> &words, commandline &line)
{
    // --help wins over whatever else the line holds, right or wrong.
    for (const std::string &word : words) {
        if (word == "--")
            break;
        if (word == "--help") {
            line.help = true;
            return std::string();
        }
    }
    bool options = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (!options || word.size() < 2 || word[0] != '-') {
            line.args.push_back(word);
        } else if (word == "--") {
            options = false;
        } else if (word == "-q") {
            line.level = verbosity::quiet;
        } else if (word == "-v") {
            line.level = verbosity::verbose;
        } else if (shape.flagoption && word.size() == 2 && word[1] == shape.flagoption) {
            line.flag = true;
        } else if (shape.longflag && word == shape.longflag) {
            line.longflag = true;
        } else if (shape.valueoption && word[1] == shape.valueoption) {
            // The path follows in the same word (-oFILE) or the next one.
            if (word.size() > 2) {
                line.value = word.substr(2);
            } else if (i + 1 < words.size()) {
                line.value = words[++i];
            } else {
                return std::string(shape.name) + ": " + printable(word) + " needs a path" + tryhelp(shape);
            }
            line.hasvalue = true;
        } else {
            return std::string(shape.name) + ": unknown option " + printable(word) + tryhelp(shape);
        }
    }
    if (line.args.size() < shape.leastargs || line.args.size() > shape.mostargs)
        return usageline(shape);
    // An unset variable in a script: "" joined to a name is a name at the
    // root of the file system.
    bool empty = line.hasvalue && line.value.empty();
    for (const std::string &arg : line.args)
        empty = empty || arg.empty();
    if (empty)
        return std::string(shape.name) + ": an empty path names no file" + tryhelp(shape);
    return std::string();
}
