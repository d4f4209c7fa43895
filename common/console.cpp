#include "console.h"

#include <cstdio>

#include "platform.h"

bool askbasename(const char *prompt, std::string &base)
{
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    int c;
    do
        c = std::getchar();
    while (c != EOF && iswhite(c));
    base.clear();
    for (; c != EOF && !iswhite(c); c = std::getchar())
        base += static_cast<char>(c);
    return !base.empty();
}

void say(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

fileptr openinput(const std::string &path, std::uint64_t &size)
{
    fileptr stream = openfile(path, "rb");
    if (!stream) {
        say("FILE NOT FOUND");
        return nullptr;
    }
    if (!streamsize(stream.get(), size)) {
        say("cannot read " + path);
        return nullptr;
    }
    return stream;
}

void waitforkey() { pausekey(); }

int runconsole(const char *prompt, void (*work)(const std::string &base))
{
    std::string base;
    if (askbasename(prompt, base))
        work(base);
    else
        say("");  // end the prompt's line
    waitforkey();
    return 0;
}

std::string printable(const std::string &text)
{
    std::string shown = text;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}
