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
    if (words.empty()) {
        sayproblem("no command given; try 'megtool --help'");
        return 2;
    }
    if (words[0] == "--version") {
        say("megtool " MEGTOOLS_VERSION);
        return 0;
    }
    if (words[0] == "--help") {
        printhelp("usage: megtool COMMAND [OPTIONS] ARGS\n\n" + commandlist() + "\n" +
                  "Every command takes these options; 'megtool COMMAND --help' tells more.\n" + commonhelp);
        return 0;
    }
    const command *chosen = findcommand(words[0]);
    if (!chosen) {
        sayproblem("unknown command " + printable(words[0]) + "; try 'megtool --help'");
        return 2;
    }
    commandline line;
    std::string error = parsecommandline(chosen->shape, std::vector<std::string>(words.begin() + 1, words.end()), line);
    if (!error.empty()) {
        sayproblem(error);
        return 2;
    }
    if (line.help) {
        printhelp(usageline(chosen->shape) + "\n\n" + chosen->shape.help + commonhelp);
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
