#include "commands.h"

#include <algorithm>
#include <cstdio>

#include "build.h"
#include "dump.h"
#include "listing.h"
#include "megformat.h"
#include "meginspect.h"
#include "messages.h"
#include "pack.h"
#include "paths.h"
#include "platform.h"
#include "po.h"
#include "pofile.h"
#include "strformat.h"
#include "strinspect.h"
#include "unpack.h"

namespace {

// A listing line; the listing is flushed once, at the end of the run.
void listline(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// "-" as an input is standard input, held as a file the work may open again
// and read at any position; false, with the failure said, when it cannot be.
bool takeinput(const std::string &path, report &out)
{
    if (path != "-" || holdstandardinput())
        return true;
    failed(out, "cannot read standard input");
    return false;
}

// Whether the file at path begins as an archive does, with its entry count
// twice; for an input whose name has no suffix to tell.
bool looksarchive(const std::string &path)
{
    std::uint64_t size = 0;
    bool notregular = false;
    fileptr file = openregular(path, size, notregular);
    unsigned char head[8];
    return file && std::fread(head, 1, sizeof head, file.get()) == sizeof head && std::equal(head, head + 4, head + 4);
}

// A table is told by its suffix, as check tells it, or for standard input by
// how it begins; any other file is listed as an archive.
outcome runlist(const commandline &line, report &out)
{
    const std::string &path = line.args[0];
    bool exact = line.has("-0"), json = line.has("--json"), withstart = line.has("-l");
    if (exact && json) {
        failed(out, "list: give -0 or --json, not both");
        return out.result;
    }
    if (!takeinput(path, out))
        return out.result;
    listform form = exact ? listform::exact : json ? listform::json : listform::shown;
    if (exact)
        binarystdout();  // a line feed in a name stays one byte
    if (path == "-" ? looksarchive(path) : !hassuffix(path, tablesuffix))
        return listarchive(
            path, [&](const listedrecord &listed) { listrecord(stdout, form, withstart, listed, path, out); }, out);
    if (withstart) {
        failed(out, "list: -l is for an archive (" + std::string(archivesuffix) + "), not " + printable(path));
        return out.result;
    }
    return listtable(path, [&](const listedentry &entry) { listentry(stdout, form, entry, path, out); }, out);
}

// An archive or a table, told by its suffix, or for standard input by how it
// begins.
void checkfile(const std::string &path, report &out)
{
    if (path == "-") {
        if (!takeinput(path, out))
            return;
        if (looksarchive(path))
            checkarchive(path, out);
        else
            checktable(path, out);
    } else if (hassuffix(path, archivesuffix)) {
        checkarchive(path, out);
    } else if (hassuffix(path, tablesuffix)) {
        checktable(path, out);
    } else {
        failed(out, printable(path) + " is neither an archive (" + archivesuffix + ") nor a string table (" + tablesuffix +
                        ")");
    }
}

outcome runcheck(const commandline &line, report &out)
{
    // Every file is checked, whatever came of the ones before; the run's
    // outcome is the worst of theirs.
    outcome worst = outcome::done;
    for (const std::string &path : line.args) {
        report one = out;
        one.result = outcome::done;
        checkfile(path, one);
        endreport(one);
        if (one.result == outcome::done && line.level == verbosity::verbose)
            listline(printable(path) + ": sound");
        worst = std::max(worst, one.result);
    }
    return out.result = worst;
}

outcome rununpack(const commandline &line, report &out)
{
    const std::string &archivepath = line.args[0];
    if (!takeinput(archivepath, out))
        return out.result;
    std::string dir = line.value;
    if (!line.hasvalue && !defaultdir(archivepath, dir)) {
        failed(out, "unpack: " + printable(archivepath) + " has no suffix to drop for the directory; give -C DIR");
        return out.result;
    }
    std::vector<std::string> names(line.args.begin() + 1, line.args.end());
    unpackoptions options;
    options.makedirfirst = false;
    options.scripted = true;
    if (!names.empty())
        options.names = &names;
    return unpackarchive(archivepath, dir, out, options);
}

// Standard output carries the output and nothing else.
void quietonstdout(const std::string &output, report &out)
{
    if (isstandardoutput(output)) {
        out.progress = nullptr;
        out.entry = nullptr;
    }
}

outcome runcat(const commandline &line, report &out)
{
    // Standard output carries the body and nothing else.
    out.progress = nullptr;
    out.entry = nullptr;
    binarystdout();
    if (!takeinput(line.args[0], out))
        return out.result;
    return catentry(line.args[0], line.args[1], stdout, "standard output", out);
}

outcome runpack(const commandline &line, report &out)
{
    const std::string &dir = line.args[0];
    std::string archivepath = line.value;
    if (!line.hasvalue && !defaultarchive(dir, archivepath)) {
        failed(out, "pack: " + printable(dir) + " gives no name for the archive; give -o ARCHIVE");
        return out.result;
    }
    quietonstdout(archivepath, out);
    return packarchive(dir, archivepath, out);
}

// The input, and the output named by -o or else the input with its suffix
// changed; false, with the failure reported, when that would be the input.
bool convertpaths(const char *name, const commandline &line, const char *suffix, std::string &output,
                  report &out)
{
    output = line.value;
    quietonstdout(output, out);
    if (!takeinput(line.args[0], out))
        return false;
    if (line.hasvalue || (line.args[0] != "-" && defaultoutput(line.args[0], suffix, output)))
        return true;
    if (line.args[0] == "-")
        failed(out, std::string(name) + ": standard input gives no name for the output; give -o");
    else
        failed(out, std::string(name) + ": " + printable(line.args[0]) + " would be its own output; give -o");
    return false;
}

// --po: a PO file, which keeps every character, in place of the text form.
outcome rundump(const commandline &line, report &out)
{
    // -o NAME.po (or .pot) asks for a PO file as plainly as --po does.
    bool po = line.has("--po") || (line.hasvalue && (hassuffix(line.value, posuffix) || hassuffix(line.value, ".pot")));
    std::string outpath;
    if (!convertpaths("dump", line, po ? posuffix : textsuffix, outpath, out))
        return out.result;
    return po ? dumppo(line.args[0], outpath, out) : dumptable(line.args[0], outpath, out);
}

// A PO file is told by its suffix; --use-fuzzy is for it alone.
outcome runbuild(const commandline &line, report &out)
{
    bool po = hassuffix(line.args[0], posuffix);
    bool usefuzzy = line.has("--use-fuzzy");
    if (usefuzzy && !po) {
        failed(out, "build: --use-fuzzy is for a PO file (" + std::string(posuffix) + "), not " + printable(line.args[0]));
        return out.result;
    }
    std::string tablepath;
    if (!convertpaths("build", line, tablesuffix, tablepath, out))
        return out.result;
    return po ? buildpo(line.args[0], tablepath, usefuzzy, out) : buildtable(line.args[0], tablepath, out);
}

const command commands[] = {
    {{"list", "FILE [-l] [-0|--json]", "list an archive's records or a string table's entries",
      "Prints one line per record of the archive FILE, in record order:\n"
      "position, tag, size and flat name, separated by tabs; of a string table\n"
      "(told by its suffix .dat), one per entry: position, tag, the value's\n"
      "length in 16-bit units and key. Names and keys are shown as messages\n"
      "show them: a control byte as ?, one past 200 bytes cut.\n"
      "  -l          also the start field, before the name (an archive only)\n"
      "  -0, --null  the same fields, the name or key byte for byte and uncut,\n"
      "              each record ended by a zero byte in place of the line end\n"
      "  --json      a JSON object per line: position, tag, size, start and\n"
      "              name, or position, tag, value_length, key and value (from\n"
      "              UTF-16); a name or key that is not UTF-8 as name_bytes or\n"
      "              key_bytes, the array of its byte values\n",
      0, {{'l', nullptr}, {'0', "--null"}, {0, "--json"}}, nullptr, 1, 1},
     runlist},
    {{"check", "FILE...", "read archives and string tables whole, report every problem",
      "Reads each archive (.meg) and string table (.dat) as arcunpack and\n"
      "strtabdump read them and reports every problem: a damaged layout, an\n"
      "entry name the extractor refuses, an entry the text form cannot carry.\n"
      "Writes nothing.\n",
      0, {}, "also a line PATH: sound for each file that passes", 1, anynumber},
     runcheck},
    {{"unpack", "ARCHIVE [-C DIR] [NAME...]", "unpack an archive into a directory",
      "Writes one file per entry into DIR, and the list file !!!LIST!!!.TXT, as\n"
      "arcunpack does; DIR is made once the archive has read cleanly. With\n"
      "NAMEs (flat or stored form) only their entries are written and the list\n"
      "file is left alone.\n"
      "  -C DIR      the directory (default: ARCHIVE without its suffix)\n",
      'C', {}, "a progress line per entry too", 1, anynumber},
     rununpack},
    {{"cat", "ARCHIVE NAME", "write one entry's body to standard output",
      "Writes the body of the entry NAME (flat or stored form) to standard\n"
      "output, byte for byte; where records share the name, the last one's.\n",
      0, {}, nullptr, 2, 2},
     runcat},
    {{"pack", "DIR [-o ARCHIVE]", "pack a directory and its list file",
      "Packs the files that DIR's list file names, in its order, as arcpack\n"
      "does. An existing archive is replaced only by a whole new one.\n"
      "  -o ARCHIVE  the archive (default: DIR with .meg)\n",
      'o', {}, "a progress line per entry too", 1, 1},
     runpack},
    {{"dump", "TABLE [--po] [-o FILE]", "write a string table's text form, or a PO file",
      "Writes the text form of TABLE, as strtabdump does, or with --po a PO\n"
      "file of gettext, which keeps every character: each entry's tag in a\n"
      "'#. tag N' comment, its key as msgctxt and its value as msgid.\n"
      "  --po        a PO file (UTF-8) in place of the text form, as is an\n"
      "              output FILE whose suffix is .po or .pot\n"
      "  -o FILE     the output (default: TABLE with the suffix .txt, or .po)\n",
      'o', {{0, "--po"}}, nullptr, 1, 1},
     rundump},
    {{"build", "FILE [--use-fuzzy] [-o TABLE]", "build a string table from its text form or a PO file",
      "Builds the string table of the text form FILE, as strtabbuild does, or\n"
      "of the PO file FILE (told by its suffix .po): each entry's value is its\n"
      "msgstr, or its msgid where msgstr is empty or marked fuzzy.\n"
      "  --use-fuzzy take fuzzy translations too (a PO file only)\n"
      "  -o TABLE    the table (default: FILE with the suffix .dat)\n",
      'o', {{0, "--use-fuzzy"}}, nullptr, 1, 1},
     runbuild},
};

}  // namespace

std::string commonhelp(const char *verbose)
{
    std::string help = "  -q          no progress lines\n";
    if (verbose)
        help += std::string("  -v          ") + verbose + "\n";
    return help + "  -h, --help  this help\n"
                  "\n"
                  "Exit status: 0 when all was done, 1 when something was refused or\n"
                  "could not be carried, 2 when the command stopped (a missing or damaged\n"
                  "input, a write failure, a usage error).\n";
}

const command *findcommand(const std::string &name)
{
    for (const command &c : commands)
        if (name == c.shape.name)
            return &c;
    return nullptr;
}

std::string commandlist()
{
    std::string list;
    for (const command &c : commands) {
        std::string usage = std::string("  ") + c.shape.name + " " + c.shape.usage;
        usage.resize(std::max<std::size_t>(usage.size() + 2, 40), ' ');
        list += usage + c.shape.summary + "\n";
    }
    return list;
}
