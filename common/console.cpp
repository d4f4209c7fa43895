#include "console.h"

#include <cstdio>

#include "messages.h"
#include "platform.h"
#include "textfile.h"

bool askbasename(const char *prompt, std::string &base)
{
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    int c;
    do
        c = std::getchar();
    while (c != EOF && iswhite(static_cast<char>(c)));
    base.clear();
    for (; c != EOF && !iswhite(static_cast<char>(c)); c = std::getchar())
        base += static_cast<char>(c);
    base = fromconsoleinput(base);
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

void waitforkey() { pausekey(); }

namespace {

// A BASE such as "con" or "saves\nul" would have the work read or write a
// device (strtabbuild would wait for the console to end its text form).
// Windows takes a device name only as a path's last part.
bool namesdevice(const std::string &base)
{
    std::size_t parts = base.find_last_of("\\/:");
    return isdevicename(parts == std::string::npos ? base : base.substr(parts + 1));
}

}  // namespace

int runconsole(const char *prompt, void (*work)(const std::string &base))
{
    openstandardstreams();
    catchinterrupts();
    ignoreclosedoutput();
    std::string base;
    if (!askbasename(prompt, base))
        say("");  // end the prompt's line
    else if (namesdevice(base))
        say(devicebase(base));
    else
        work(base);
    waitforkey();
    return 0;
}
