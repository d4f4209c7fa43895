// megtool: the four console tools' work, and a look inside archives and
// tables, for scripts: paths on the command line, an exit status that tells
// what happened, diagnostics on standard error, no prompt and no pause.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "megtool/commands.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/signals.h"
#include "megtool/progressline.h"

namespace {

// Whether standard output is a terminal, which may be the one the progress
// line is on.
bool stdoutterminal = false;

// No line is glued to the end of a half progress line: it is erased first.
// At a console the line is shown in the console's code page, as say() shows
// the others.
void sayproblem(const std::string &line)
{
    eraseprogressline();
    if (writeconsoleline("megtool: " + line, stderr))
        return;
    std::fputs("megtool: ", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void sayprogress(const std::string &line)
{
    if (stdoutterminal)
        eraseprogressline();
    say(line);
}

report megreport(verbosity level)
{
    report out;
    if (level != verbosity::quiet)
        out.progress = sayprogress;
    if (level == verbosity::verbose)
        out.entry = sayprogress;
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

// A number of milliseconds from the environment, or fallback when it holds none.
std::uint64_t milliseconds(const char *name, std::uint64_t fallback)
{
    const char *text = std::getenv(name);
    if (!text || *text < '0' || *text > '9')
        return fallback;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' ? value : fallback;
}

// Long work shows its progress on standard error when that is a terminal,
// unless -q asks for quiet or the output goes to the terminal on standard
// output, where the line would fall between its bytes.
void startmeter(const commandline &line, report &out)
{
    stdoutterminal = isterminal(stdout);
    if (line.level == verbosity::quiet || !isterminal(stderr) ||
        (stdoutterminal && line.hasvalue && isstandardoutput(line.value)))
        return;
    // Test knobs: the tests shorten the second before the first line and
    // the tenth of a second between lines, to see the line in a short run.
    out.meter = startprogressline(milliseconds("MEGTOOL_PROGRESS_AFTER_MS", 1000),
                                  milliseconds("MEGTOOL_PROGRESS_EVERY_MS", 100));
}

int run(std::vector<std::string> words)
{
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
    startmeter(line, out);
    // An allocation that fails in any command, the PO ones too, is one line.
    outcome result = withinmemory(out, [&] { return chosen->run(line, out); });
    eraseprogressline();
    endreport(out);
    int status = exitstatus(result);
    // A listing that could not be written in full is no listing.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status != 2) {
        sayproblem(cannotwrite("-"));
        return 2;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// The command line as UTF-16, so that every path works whatever the ANSI
// code page: the narrow one would come through that code page with the
// system's best fit, a lookalike for each character it lacks (a fullwidth
// letter as its ASCII one, so another file).
int wmain(int argc, wchar_t **argv)
{
    openstandardstreams();
    return run(widearguments(argc, argv));
}
#else
int main(int argc, char **argv)
{
    openstandardstreams();
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
