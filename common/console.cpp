#include "common/console.h"

#include <algorithm>
#include <cstdio>

#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/signals.h"
#include "common/textfile.h"

bool askbasename(const char *prompt, std::string &base)
{
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    if (readconsoleword(base))
        return !base.empty();
    int c;
    do
        c = std::getchar();
    while (c != EOF && iswhite(static_cast<char>(c)));
    base.clear();
    for (; c != EOF && !iswhite(static_cast<char>(c)); c = std::getchar())
        base += static_cast<char>(c);
    return !base.empty();
}

// A console output that fails (closed, or a pipe into head that ended) is
// not the work's business: the line is lost and the work goes on.
void say(const std::string &line)
{
    if (!writeconsoleline(line)) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

report consolereport(bool fixedwording)
{
    report console;
    console.progress = say;
    console.entry = say;
    console.problem = say;
    if (fixedwording)
        console.notfound = "FILE NOT FOUND";
    return console;
}

void workonbase(const std::string &base, bool fixedwording, basework work)
{
    report console = consolereport(fixedwording);
    withinmemory(console, [&] { return work(base, console); });
    endreport(console);
}

namespace {

// Suffixes as the system compares names: in any case on Windows.
bool samesuffix(const std::string &a, const std::string &b)
{
#ifdef _WIN32
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiupper(x) == asciiupper(y); });
#else
    return a == b;
#endif
}

// A BASE such as "con" or "saves\nul" would have the work read or write a
// device (strtabbuild would wait for the console to end its text form).
// Windows takes a device name only as a path's last part.
bool namesdevice(const std::string &base)
{
    std::size_t parts = findlastchar(pathleadbytes(), base, "\\/:");
    return isdevicename(parts == std::string::npos ? base : base.substr(parts + 1));
}

// A file or directory dropped on the program in Explorer, which starts it
// with the one path as its argument: BASE is its name without the suffix, in
// its own directory, which becomes the current one. False, and nothing
// changed, for anything else.
bool takedropped(const std::vector<std::string> &arguments, const droppable &reads, std::string &base)
{
    if (arguments.size() != 1)
        return false;
    std::string path = arguments[0];
    pathkind kind;
    fileid ignored;
    if (!identifypath(path, kind, ignored) || kind != (reads.suffix ? pathkind::regular : pathkind::directory))
        return false;
    while (!reads.suffix && path.size() > 1 && endsinseparator(path))
        path.pop_back();
    std::size_t part = lastpart(path);
    std::string name = path.substr(part);
    if (reads.suffix) {
        std::string suffix = reads.suffix;
        if (name.size() <= suffix.size() || !startschar(pathleadbytes(), name, name.size() - suffix.size()) ||
            !samesuffix(name.substr(name.size() - suffix.size()), suffix))
            return false;
        name.erase(name.size() - suffix.size());
    }
    // A drive ("D:\\") is no directory with a name of its own.
    if (name.empty() || name == "." || name == ".." || findchar(pathleadbytes(), name, ":") != std::string::npos ||
        (part > 0 && !enterdirectory(path.substr(0, part))))
        return false;
    base = name;
    return true;
}

}  // namespace

int runconsole(const char *prompt, void (*work)(const std::string &base), const droppable &reads, int argc,
               char **argv)
{
    openstandardstreams();
    catchinterrupts();
    ignoreclosedoutput();
    std::string base;
    bool dropped = takedropped(startarguments(argc, argv), reads, base);
    // A dropped name is shown after the prompt as if it had been typed.
    if (dropped)
        say(prompt + base);
    if (!dropped && !askbasename(prompt, base))
        say("");  // end the prompt's line
    else if (namesdevice(base))
        say(devicebase(base));
    else if (!isansitext(base))
        say(printable(base) + " holds bytes that are no characters of the ANSI code page: type another name");
    else
        work(base);
    pausekey();
    return 0;
}
