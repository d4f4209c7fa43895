// megtool: the four console tools' work, and a look inside archives and
// tables, for scripts: paths on the command line, an exit status that tells
// what happened, diagnostics on standard error, no prompt and no pause.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "messages.h"
#include "platform.h"

namespace {

void sayproblem(const std::string &line)
{
    std::fputs("megtool: ", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

report megreport(verbosity level)
{
    report out;
    if (level != verbosity::quiet)
        out.progress = say;
    if (level == verbosity::verbose)
        out.entry = say;
    out.problem = sayproblem;
    out.entryfile = true;
    return out;
}

int exitstatus(outcome result)
{
    switch (result) {
    case outcome::done:
        return 0;
    case outcome::partial:
        return 1;
    case outcome::failed:
        break;
    }
    return 2;
}

void printhelp(const std::string &text) { std::fputs(text.c_str(), stdout); }

}  // namespace

int main(int argc, char **argv)
{
    openstandardstreams();
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "--version") {
        say("megtool " MEGTOOLS_VERSION);
        return 0;
    }
    if (!words.empty() && words[0] == "--version") {
        sayproblem("usage: megtool --version");
        return 2;
    }
    // The options every command takes may stand before it too; they count
    // as the command's own.
    std::size_t name = 0;
    while (name < words.size() && iscommonoption(words[name]))
        ++name;
    bool help = name > 0 && words.size() == name;  // "megtool -h"
    if (name < words.size() && words[name] == "help") {
        // "megtool help COMMAND" is "megtool COMMAND --help".
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(name));
        help = name == words.size();
        if (!help)
            words.push_back("--help");
    }
    if (help) {
        printhelp("usage: megtool COMMAND [OPTIONS] ARGS\n\n" + commandlist() + "\n" +
                  "The options every command takes, which may also stand before it;\n"
                  "'megtool COMMAND --help' (or 'megtool help COMMAND') tells more.\n" +
                  commonhelp("a progress line per entry (unpack, pack), a line per sound file (check)") +
                  "\n'megtool --version' tells the version.\n");
        return 0;
    }
    if (name == words.size()) {
        sayproblem("usage: megtool COMMAND [OPTIONS] ARGS; try 'megtool --help'");
        return 2;
    }
    const command *chosen = findcommand(words[name]);
    if (!chosen) {
        sayproblem("unknown command " + printable(words[name]) + "; try 'megtool --help'");
        return 2;
    }
    std::vector<std::string> rest(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(name));
    rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(name) + 1, words.end());
    commandline line;
    std::string error = parsecommandline(chosen->shape, rest, line);
    if (!error.empty()) {
        sayproblem(error);
        return 2;
    }
    if (line.help) {
        printhelp(usageline(chosen->shape) + "\n\n" + chosen->shape.help + commonhelp(chosen->shape.verbose));
        return 0;
    }
    // A closed standard output still ends megtool as it ends other filters
    // (SIGPIPE); an interruption leaves no temporary file.
    catchinterrupts();
    report out = megreport(line.level);
    // An allocation that fails in any command, the PO ones too, is one line.
    outcome result = withinmemory(out, [&] { return chosen->run(line, out); });
    endreport(out);
    int status = exitstatus(result);
    // A listing that could not be written in full is no listing.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status != 2) {
        sayproblem("cannot write standard output");
        return 2;
    }
    return status;
}
