/*
 * Builds the text of the tools' messages and returns it as strings, printing nothing itself.
 * Names, keys and paths pass through printable, and failures of a system call also pass through
 * withreason, which adds the system's explanation. problemline is the entry point for problems
 * found by format code: it picks the wording by kind and reuses the other builders here. Lines
 * carry no newline at their end.
 */
#include "common/messages.h"

#include <algorithm>

#include "common/files.h"
#include "common/names.h"
#include "common/problem.h"

std::string printable(std::string_view text)
{
    // Cutting first means a huge name costs a copy of at most 200 bytes, and the loop below only
    // goes over what is shown.
    std::string shown(text.substr(0, shownmax));
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    // The test is on the whole text, not the cut copy: 200 bytes are shown as they are, while 201
    // bytes give the first 200 and then "... (201 bytes)".
    if (text.size() > shownmax)
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

namespace {

// An output path as a line names it.
std::string outputname(std::string_view path)
{
    // Used by the create and write messages only. The open and read messages show their path
    // through printable alone.
    return isstandardoutput(std::string(path)) ? std::string("standard output") : printable(path);
}

// The line, and ": " and the system's reason for error when it has one.
std::string withreason(std::string line, int error)
{
    // With lasterror the system's error is read only here, after the caller has built its line, so
    // a caller must not make another system call between the failure and the message. An error of
    // 0 gives an empty reason, and the line then stays without ": ".
    std::string reason = systemreason(error == lasterror ? systemerror() : error);
    return reason.empty() ? line : line + ": " + reason;
}

}  // namespace

std::string cannotopen(std::string_view path, int error) { return withreason("cannot open " + printable(path), error); }
std::string cannotread(std::string_view path, int error) { return withreason("cannot read " + printable(path), error); }
std::string cannotcreate(std::string_view path, int error)
{
    return withreason("cannot create " + outputname(path), error);
}
std::string cannotwrite(std::string_view path, int error) { return withreason("cannot write " + outputname(path), error); }

std::string lookedfor(std::string_view path, int error)
{
    std::string line = withreason(printable(path), error);
    // "sample.dat" typed where ".dat" is added: "sample.dat.dat".
    std::size_t dot = path.rfind('.');
    // Without a dot there is no suffix, and with the only dot in front there is no stem to
    // compare.
    if (dot == std::string_view::npos || dot == 0)
        return line;
    // For "sample.dat.dat" the suffix is ".dat" and the stem "sample.dat", which ends in the
    // suffix again, so the note is added. For "sample.dat" the stem is "sample", whose last four
    // bytes are "mple", and the line stays plain.
    std::string_view suffix = path.substr(dot), stem = path.substr(0, dot);
    // A slash after the last dot means that the dot belongs to a directory, as in "a.b/c", and not
    // to a suffix.
    bool onepart = suffix.find_first_of("/\\") == std::string_view::npos;
    auto folded = [](char a, char b) { return asciiupper(a) == asciiupper(b); };
    // The stem must be longer than the suffix. This keeps the start of the comparison inside the
    // stem, and it leaves out ".dat.dat", where nothing but the suffix would have been typed. Case
    // is ignored, so "sample.DAT.dat" gets the note too.
    if (onepart && stem.size() > suffix.size() &&
        std::equal(suffix.begin(), suffix.end(), stem.end() - suffix.size(), folded))
        line += " (the name typed already ends in " + printable(suffix) + ", which is added to it)";
    return line;
}
std::string notregular(std::string_view path) { return printable(path) + " is not a regular file"; }
std::string readonlytarget(std::string_view path) { return printable(path) + " is read-only: it is not replaced"; }
std::string notreplaced(std::string_view path) { return notregular(path) + ": it is not replaced"; }

std::string inputasoutput(std::string_view output, std::string_view input)
{
    // The names are compared as they would be shown, so the line never says that a name is the
    // input of the same name.
    if (printable(output) == printable(input))
        return printable(output) + " is an input of this run: it is not replaced";
    return printable(output) + " is the input " + printable(input) + " of this run: it is not replaced";
}

std::string unfinishedleft(std::string_view path) { return printable(path) + " was left by an interrupted run: delete it"; }

std::string entrylikelines(std::string_view path, std::uint64_t lines, std::uint32_t count)
{
    // One flag sets noun, verb and pronoun together, while the entry count has its own singular:
    // "1 more line after its 12 entries that looks like an entry".
    bool one = lines == 1;
    return printable(path) + " holds " + std::to_string(lines) + (one ? " more line" : " more lines") + " after its " +
           std::to_string(count) + (count == 1 ? " entry" : " entries") +
           (one ? " that looks like an entry: raise the count to include it"
                : " that look like entries: raise the count to include them");
}

std::string lostcharacters(std::string_view textpath, std::uint64_t values, std::string_view tablepath)
{
    return std::to_string(values) + (values == 1 ? " value" : " values") + " lost characters in " + printable(textpath) +
           ", which keeps only the low byte of a character above 0x00FF: megtool dump " + printable(tablepath) +
           " --po keeps every character";
}

std::string lineplace(const std::string &path, unsigned long line)
{
    // The space at the end lets the caller append its detail directly, as problemline does.
    return "line " + std::to_string(line) + " of " + printable(path) + " ";
}

std::string devicebase(const std::string &base)
{
    return printable(base) + " names a device, not a file: type another name";
}

std::string extracting(std::string_view flatname) { return "extracting: " + printable(flatname); }

std::string writing(std::string_view entrypath) { return "writing: " + printable(entrypath); }

namespace {

// Rounds up, so a single byte reads as 1 MiB and 1048577 bytes as 2 MiB.
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

std::string needsmemory(std::string_view path, std::uint64_t bytes, std::uint64_t machine)
{
    return printable(path) + " would need " + mebibytes(bytes) + " of memory, more than the " + mebibytes(machine) +
           " this machine has";
}

std::string outofmemory() { return "there is not enough memory to go on"; }

std::string refusedname(std::string_view path, std::string_view name, const char *why)
{
    return "\"" + printable(name) + "\" cannot name an entry of " + printable(path) + ": " + why;
}

std::string caseclash(std::string_view path, std::string_view name, std::string_view other)
{
    return printable(path) + " would hold \"" + printable(name) + "\" and \"" + printable(other) +
           "\", which Windows takes for one file: it is not changed";
}

std::string nametaken(std::string_view path, std::string_view name)
{
    return printable(path) + " already holds an entry \"" + printable(name) + "\": it is not changed";
}

std::string toomanyentries(std::string_view path) { return printable(path) + " would hold more than 4294967295 entries"; }

std::string startspassed(std::string_view path)
{
    return printable(path) + " would grow past the 4294967295 bytes its start fields can reach";
}

std::string entrytoolarge(std::string_view path)
{
    return printable(path) + " is larger than the 4294967295 bytes an entry can hold";
}

std::string missingkey(std::string_view tablepath, std::string_view key)
{
    return printable(tablepath) + " holds no entry of the key \"" + printable(key) + "\"";
}

std::string notutf8value(std::string_view key)
{
    return "the value given for \"" + printable(key) + "\" is not valid UTF-8: it is not set";
}

namespace {

// "entry I "NAME"", as the lines about one entry name it.
std::string entrytitle(std::uint64_t position, std::string_view name)
{
    return "entry " + std::to_string(position) + " \"" + printable(name) + "\"";
}

}  // namespace

std::string onefile(std::string_view path, bool entryfile, std::uint32_t earlier, std::string_view earliername,
                    std::uint32_t later, std::string_view latername)
{
    std::string line = entrytitle(earlier, earliername) + " and " + entrytitle(later, latername);
    // The path is added only on request, for output where the archive would not be clear from the
    // line alone.
    if (entryfile)
        line += " of " + printable(path);
    return line + " are one file: the later body remains";
}

std::string missingentry(std::string_view path, std::string_view name)
{
    return printable(path) + " holds no entry \"" + printable(name) + "\"";
}

std::string problemline(const problem &found, std::string_view path, bool entryfile)
{
    // The words passed in end with a space, since the title follows them at once.
    auto entry = [&](const char *what) { return what + entrytitle(found.number, found.name); };
    // What found.number means depends on the kind: an entry's position, a line number, or the
    // bytes of memory needed.
    switch (found.kind) {
    case problemkind::none:
        break;
    case problemkind::damagedarchive:
        return "damaged archive " + printable(path) + ": " + found.detail;
    case problemkind::damagedtable:
        return "damaged string table " + printable(path) + ": " + found.detail;
    case problemkind::unreadable:
        return cannotread(path, found.error);
    case problemkind::memory:
        // The machine's memory is asked for when the line is made, as the problem carries only the
        // bytes needed.
        return needsmemory(path, found.number, physicalmemory());
    case problemkind::atline:
        return lineplace(std::string(path), static_cast<unsigned long>(found.number)) + found.detail;
    case problemkind::refusedentry:
        return entry("refused ") + (entryfile ? " of " + printable(path) : std::string()) + ": " + found.detail;
    case problemkind::uncarried:
        return entry("cannot carry ") + " in " + printable(path) + ": " + found.detail;
    case problemkind::wholefile:
        return printable(path) + " " + found.detail;
    }
    // A kind of none ends here, so an empty string means that there is nothing to report.
    return std::string();
}
