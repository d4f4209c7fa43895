#include "megtool/commands.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "strtable/strtabbuild/strtabbuild.h"
#include "strtable/strtabdump/strtabdump.h"
#include "megtool/listing.h"
#include "archive/megdiff.h"
#include "archive/megedit.h"
#include "archive/megformat.h"
#include "archive/meginspect.h"
#include "common/messages.h"
#include "archive/arcpack/arcpack.h"
#include "archive/parallelpack.h"
#include "archive/parallelunpack.h"
#include "megtool/paths.h"
#include "common/files.h"
#include "common/names.h"
#include "common/signals.h"
#include "common/temporaries.h"
#include "strtable/po/po.h"
#include "strtable/po/pofile.h"
#include "strtable/strcheck.h"
#include "strtable/stredit.h"
#include "strtable/strformat.h"
#include "strtable/strinspect.h"
#include "archive/arcunpack/arcunpack.h"

namespace {

// A listing line; the listing is flushed once, at the end of the run.
void listline(const std::string &text)
{
    if (writeconsoleline(text))
        return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// "-" as an input is standard input, held as a file the work may open again
// and read at any position; false, with the failure said, when it cannot be.
bool takeinput(const std::string &path, report &out)
{
    if (path != "-" || holdstandardinput())
        return true;
    failed(out, cannotread("standard input"));
    return false;
}

// An entry's name or key given on the command line as the formats hold it,
// in the ANSI code page (the arguments may be held as UTF-8, as paths are:
// see widearguments); false, with the failure said, for one with a
// character the code page lacks, which no entry can have.
bool givenname(const std::string &given, std::string &name, report &out)
{
    if (ansiname(given, name))
        return true;
    failed(out, "\"" + printable(given) + "\" has a character the ANSI code page lacks, which no name of an entry has");
    return false;
}

bool givennames(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to,
                std::vector<std::string> &names, report &out)
{
    for (; from != to; ++from)
        if (names.emplace_back(), !givenname(*from, names.back(), out))
            return false;
    return true;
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
// begins. A table is judged by what its text form can carry, or with po by
// what a PO file can.
void checkfile(const std::string &path, bool po, report &out)
{
    if (path == "-") {
        if (!takeinput(path, out))
            return;
        if (looksarchive(path))
            checkarchive(path, out);
        else
            checktable(path, out, po);
    } else if (hassuffix(path, archivesuffix)) {
        checkarchive(path, out);
    } else if (hassuffix(path, tablesuffix)) {
        checktable(path, out, po);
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
        checkfile(path, line.has("--po"), one);
        endreport(one);
        if (one.result == outcome::done && line.level == verbosity::verbose)
            listline(printable(path) + ": sound");
        worst = std::max(worst, one.result);
    }
    return out.result = worst;
}

// The threads -j asks name's work to use, or the default; false, with the
// failure said, for a count that is not one.
bool jobsoption(const char *name, const commandline &line, unsigned &threads, report &out)
{
    threads = defaultpackthreads();
    const std::string *given = line.valueof("-j");
    if (!given)
        return true;
    // A count a person types: digits alone, from 1 to threadsmost.
    constexpr unsigned threadsmost = 64;
    bool number = !given->empty() && given->size() <= 2 && given->find_first_not_of("0123456789") == std::string::npos;
    threads = number ? static_cast<unsigned>(std::stoul(*given)) : 0;
    if (threads >= 1 && threads <= threadsmost)
        return true;
    failed(out, std::string(name) + ": -j takes a number of threads from 1 to " + std::to_string(threadsmost) +
                    ", not \"" + printable(*given) + "\"");
    return false;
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
    std::vector<std::string> names;
    unsigned threads = 1;
    if (!givennames(line.args.begin() + 1, line.args.end(), names, out) || !jobsoption("unpack", line, threads, out))
        return out.result;
    unpackoptions options;
    options.makedirfirst = false;
    options.scripted = true;
    if (!names.empty())
        options.names = &names;
    // A choice of entries is written on one thread.
    else if (threads > 1)
        options.bodies = [threads](unpackstage &stage, report &stageout) {
            return unpackbodieson(stage, threads, stageout);
        };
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
    std::string name;
    if (!givenname(line.args[1], name, out) || !takeinput(line.args[0], out))
        return out.result;
    return catentry(line.args[0], name, stdout, "standard output", out);
}

outcome runpack(const commandline &line, report &out)
{
    const std::string &dir = line.args[0];
    std::string archivepath = line.value;
    if (!line.hasvalue && !defaultarchive(dir, archivepath)) {
        failed(out, "pack: " + printable(dir) + " gives no name for the archive; give -o ARCHIVE");
        return out.result;
    }
    unsigned threads = 1;
    if (!jobsoption("pack", line, threads, out))
        return out.result;
    quietonstdout(archivepath, out);
    return packarchiveon(dir, archivepath, threads, out);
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

// An edit replaces its file by name: standard input or output is none.
bool editable(const char *name, const std::string &path, report &out)
{
    if (path != "-" && !isstandardoutput(path))
        return true;
    failed(out, std::string(name) + ": " + printable(path) + " is no file to edit in place; give its path");
    return false;
}

// The tag given with --tag, pointed to by given; given stays null when none
// was. False, with the failure said, for one that is no 32-bit number.
bool tagoption(const char *name, const commandline &line, std::uint32_t &tag, const std::uint32_t *&given,
               report &out)
{
    const std::string *text = line.valueof("--tag");
    if (!text)
        return true;
    if (text->empty() || text->size() > 10 || text->find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(*text) > 0xFFFFFFFF) {
        failed(out, std::string(name) + ": --tag takes a number from 0 to 4294967295, not \"" + printable(*text) + "\"");
        return false;
    }
    tag = static_cast<std::uint32_t>(std::stoull(*text));
    given = &tag;
    return true;
}

// The entry a file becomes is named by its last path part, or by --as.
outcome runadd(const commandline &line, report &out)
{
    const std::string &archivepath = line.args[0];
    std::uint32_t tag = 0;
    const std::uint32_t *given = nullptr;
    if (!editable("add", archivepath, out) || !tagoption("add", line, tag, given, out))
        return out.result;
    const std::string *as = line.valueof("--as");
    if (as && line.args.size() != 2) {
        failed(out, "add: --as names the entry of one FILE; give one");
        return out.result;
    }
    std::vector<addedfile> files;
    for (std::size_t i = 1; i < line.args.size(); ++i) {
        const std::string &path = line.args[i];
        std::string name;
        if (!takeinput(path, out) || !givenname(as ? *as : path.substr(lastpart(path)), name, out))
            return out.result;
        files.push_back({path, as ? flatform(name) : name});
    }
    return addentries(archivepath, files, given, out);
}

// An archive or a table, told by its suffix as check tells it.
outcome runrm(const commandline &line, report &out)
{
    const std::string &path = line.args[0];
    std::vector<std::string> names;
    if (!editable("rm", path, out) || !givennames(line.args.begin() + 1, line.args.end(), names, out))
        return out.result;
    if (hassuffix(path, archivesuffix))
        return removeentries(path, names, out);
    if (hassuffix(path, tablesuffix))
        return removekeys(path, names, out);
    failed(out, printable(path) + " is neither an archive (" + archivesuffix + ") nor a string table (" + tablesuffix + ")");
    return out.result;
}

outcome runrename(const commandline &line, report &out)
{
    std::vector<std::string> names;
    if (!editable("rename", line.args[0], out) || !givennames(line.args.begin() + 1, line.args.end(), names, out))
        return out.result;
    return renameentry(line.args[0], names[0], names[1], out);
}

outcome runset(const commandline &line, report &out)
{
    std::uint32_t tag = 0;
    const std::uint32_t *given = nullptr;
    std::string key;
    if (!editable("set", line.args[0], out) || !tagoption("set", line, tag, given, out) ||
        !givenname(line.args[1], key, out))
        return out.result;
    return setentry(line.args[0], key, line.args[2], given, out);
}

// Two archives or two tables, each told by its suffix, or for standard input
// by how it begins; -q says nothing and stops at the first difference.
outcome rundiff(const commandline &line, report &out)
{
    enum class kind { archive, table, neither };
    kind kinds[2];
    for (int i = 0; i < 2; ++i) {
        const std::string &path = line.args[static_cast<std::size_t>(i)];
        if (!takeinput(path, out))
            return out.result;
        kinds[i] = path == "-" ? (looksarchive(path) ? kind::archive : kind::table)
                   : hassuffix(path, archivesuffix) ? kind::archive
                   : hassuffix(path, tablesuffix)   ? kind::table
                                                    : kind::neither;
        if (kinds[i] == kind::neither) {
            failed(out, printable(path) + " is neither an archive (" + archivesuffix + ") nor a string table (" +
                            tablesuffix + ")");
            return out.result;
        }
    }
    if (kinds[0] != kinds[1]) {
        failed(out, "diff: " + printable(line.args[0]) + " and " + printable(line.args[1]) +
                        " are not both archives or both string tables");
        return out.result;
    }
    const std::function<void(const std::string &)> say = listline;
    const std::function<void(const std::string &)> *lines = line.level == verbosity::quiet ? nullptr : &say;
    if (kinds[0] == kind::archive)
        return diffarchives(line.args[0], line.args[1], lines, out);
    return difftables(line.args[0], line.args[1], lines, out);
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
    {{"check", "FILE... [--po]", "read archives and string tables whole, report every problem",
      "Reads each archive (.meg) and string table (.dat) as arcunpack and\n"
      "strtabdump read them and reports every problem: a damaged layout, an\n"
      "entry name the extractor refuses, an entry the text form cannot carry\n"
      "(a value with characters above 0x00FF among them), told where a PO\n"
      "file carries it. Writes nothing.\n"
      "  --po        judge a string table by what a PO file can carry, in\n"
      "              place of the text form\n",
      0, {{0, "--po"}}, "also a line PATH: sound for each file that passes", 1, anynumber},
     runcheck},
    {{"unpack", "ARCHIVE [-C DIR] [NAME...]", "unpack an archive into a directory",
      "Writes one file per entry into DIR, and the list file !!!LIST!!!.TXT, as\n"
      "arcunpack does; DIR is made once the archive has read cleanly. With\n"
      "NAMEs (flat or stored form) only their entries are written and the list\n"
      "file is left alone.\n"
      "  -C DIR      the directory (default: ARCHIVE without its suffix)\n"
      "  -j, --jobs N\n"
      "              write the bodies on N threads (default: the smaller of 4\n"
      "              and the processors); the files and lines are the same for\n"
      "              any N\n",
      'C', {{'j', "--jobs", "N"}}, "a progress line per entry too", 1, anynumber, 1},
     rununpack},
    {{"cat", "ARCHIVE NAME", "write one entry's body to standard output",
      "Writes the body of the entry NAME (flat or stored form) to standard\n"
      "output, byte for byte; where records share the name, the last one's.\n",
      0, {}, nullptr, 2, 2, 1},
     runcat},
    {{"pack", "DIR [-o ARCHIVE]", "pack a directory and its list file",
      "Packs the files that DIR's list file names, in its order, as arcpack\n"
      "does. An existing archive is replaced only by a whole new one.\n"
      "  -o ARCHIVE  the archive (default: DIR with .meg)\n"
      "  -j, --jobs N\n"
      "              copy the bodies on N threads (default: the smaller of 4\n"
      "              and the processors); the archive is the same for any N\n",
      'o', {{'j', "--jobs", "N"}}, "a progress line per entry too", 1, 1},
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
    {{"add", "ARCHIVE FILE... [--as NAME] [--tag N]", "add files to an archive, or replace entries' bodies",
      "Adds each FILE to ARCHIVE as an entry named by the file's name (its last\n"
      "path part), after the others; where an entry has that name already (the\n"
      "last of several), the file's bytes become its body, in its place and\n"
      "with its tag. A name arcunpack would refuse, or one that differs from an\n"
      "entry's only in case (one file on Windows), is refused. The archive is\n"
      "written anew in the packer's layout, the other bodies copied straight\n"
      "from it, and replaced only by a whole one.\n"
      "  --as NAME   the entry's name (flat or stored form), for one FILE\n"
      "  --tag N     the tag of each entry added or replaced (default: a new\n"
      "              entry gets 0, a replaced one keeps its own)\n",
      0, {{0, "--as", "NAME"}, {0, "--tag", "N"}}, "a progress line per file too", 2, anynumber},
     runadd},
    {{"rm", "FILE NAME...", "remove entries from an archive or a string table",
      "Removes every entry of each NAME from the archive FILE (.meg), NAMEs in\n"
      "flat or stored form, or every entry of each key NAME from the string\n"
      "table FILE (.dat), told by the suffix in any case. A NAME no entry has is\n"
      "reported. The file is replaced only by a whole new one.\n",
      0, {}, nullptr, 2, anynumber, 1},
     runrm},
    {{"rename", "ARCHIVE OLD NEW", "rename one entry of an archive",
      "Gives the entry OLD (the last of several) the name NEW, both in flat or\n"
      "stored form, keeping its body, tag and place. A NEW that arcunpack would\n"
      "refuse, that another entry has, or that differs from another entry's\n"
      "name only in case (one file on Windows), is refused.\n",
      0, {}, nullptr, 3, 3, 1},
     runrename},
    {{"set", "TABLE KEY VALUE [--tag N]", "set one entry's value in a string table",
      "Sets the value of the entry KEY (the last of several) to VALUE, UTF-8\n"
      "text stored as 16-bit units, keeping the entry's place and tag, or adds\n"
      "the entry after the others. An entry the text form cannot carry is\n"
      "reported, as check reports it. The table is replaced only by a whole one.\n"
      "  --tag N     the entry's tag (default: its own, or 0 for a new entry)\n",
      0, {{0, "--tag", "N"}}, nullptr, 3, 3, 1},
     runset},
    {{"diff", "A B", "compare two archives or two string tables",
      "Prints one line per difference between the archives A and B (.meg), by\n"
      "flat name, or between the string tables A and B (.dat), by key:\n"
      "  - NAME            only in A\n"
      "  + NAME            only in B\n"
      "  O NAME APOS BPOS  in both, out of the order the others keep\n"
      "  T NAME ATAG BTAG  the tags differ\n"
      "  M NAME            the bodies differ; for tables two lines follow, the\n"
      "                    values as the text form shows them: < A's, > B's\n"
      "A's entries come in its order, then B's own; where several share a name,\n"
      "the k-th in A is paired with the k-th in B. Bodies are read a block at a\n"
      "time. -q prints nothing and stops at the first difference. Exit status:\n"
      "0 the same, 1 different, 2 trouble.\n",
      0, {}, nullptr, 2, 2},
     rundiff},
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
