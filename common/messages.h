// One wording per situation, shared by every tool, so the same failure reads
// the same whichever tool meets it.
//
// A name, key or path in a line comes from a file or from the console, so
// every line that shows one shows it through printable(): the console never
// gets a control byte from a file, nor a line of a hundred megabytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A name, key or path as a line shows it: bytes below 0x20 and 0x7F become
// '?', bytes 0x80 to 0xFF stay as they are (they are the user's code page),
// and one longer than shownmax bytes is cut there, with its whole length
// after it: "NAME... (12345 bytes)".
constexpr std::size_t shownmax = 200;
std::string printable(std::string_view text);

// A file that cannot be opened, read, created or written, and after ": "
// the system's reason (systemreason) for error: by default the system's
// error as it stands when the line is made, right after the call that
// failed; 0 for a failure that is none of the system's (a file that ended
// before the length it had), which gets no reason.
constexpr int lasterror = -1;
std::string cannotopen(std::string_view path, int error = lasterror);
std::string cannotread(std::string_view path, int error = lasterror);
std::string cannotcreate(std::string_view path, int error = lasterror);
std::string cannotwrite(std::string_view path, int error = lasterror);

// The line after the fixed "FILE NOT FOUND" of a tool: the path looked for
// and the system's reason, and where the name typed already ended in the
// suffix the tool adds, that it is added.
std::string lookedfor(std::string_view path, int error);
std::string notregular(std::string_view path);

// An output with no write permission, which the tools leave as it is.
std::string readonlytarget(std::string_view path);

// An output that is a device, a FIFO, a directory or a link to one: it is
// neither written through nor replaced.
std::string notreplaced(std::string_view path);

// An output that is one of the run's inputs (by identity, whatever its name).
std::string inputasoutput(std::string_view output, std::string_view input);

// A temporary file that a killed run left beside an output.
std::string unfinishedleft(std::string_view path);

// Lines after a list file's or text form's count of entry lines that start
// as entry lines do, which the count leaves out: an entry added without
// raising it.
std::string entrylikelines(std::string_view path, std::uint64_t lines, std::uint32_t count);

// Values whose characters above 0x00FF kept only their low byte in a text
// form, and the PO file that keeps them.
std::string lostcharacters(std::string_view textpath, std::uint64_t values, std::string_view tablepath);

// "line L of PATH ", which a problem with that line follows.
std::string lineplace(const std::string &path, unsigned long line);

// A tag that does not fit its 32 bits, worded to follow lineplace().
constexpr const char *tagtoolarge = "holds a tag above 4294967295";

// A typed base name whose last part names a device, not a file.
std::string devicebase(const std::string &base);

// The lines about one entry.
std::string extracting(std::string_view flatname);
std::string writing(std::string_view entrypath);
// A file whose tables would need more memory than the machine has, told
// before anything is allocated for them.
std::string needsmemory(std::string_view path, std::uint64_t bytes, std::uint64_t machine);

// An allocation that failed all the same.
std::string outofmemory();

// The lines of an edit in place of an archive or a string table.
// A name given for an entry that the extractor would refuse: "NAME" cannot
// name an entry of PATH: why.
std::string refusedname(std::string_view path, std::string_view name, const char *why);
// Two names that Windows takes for one file, which an edit would leave in one
// archive.
std::string caseclash(std::string_view path, std::string_view name, std::string_view other);
// A new name that an entry already has.
std::string nametaken(std::string_view path, std::string_view name);
// A count that would pass the 32 bits of its field.
std::string toomanyentries(std::string_view path);
// An archive whose next body would start past the reach of its start fields.
std::string startspassed(std::string_view path);
// A file larger than an entry's 32-bit size field can hold.
std::string entrytoolarge(std::string_view path);
// A key given that no entry of the table has.
std::string missingkey(std::string_view tablepath, std::string_view key);
// A value given on the command line that is not UTF-8 text.
std::string notutf8value(std::string_view key);

// Two entries of the archive at path whose names the system takes for one
// file (case, a short name on Windows): "entry J "A" and entry I "B" are one
// file: the later body remains", naming path too where entryfile.
std::string onefile(std::string_view path, bool entryfile, std::uint32_t earlier, std::string_view earliername,
                    std::uint32_t later, std::string_view latername);

// A name the user gave that no entry of the archive at path has.
std::string missingentry(std::string_view path, std::string_view name);

// The line for a problem that format code found in the file at path (see
// problem.h). entryfile: whether a line about one entry names the file too
// (report::entryfile).
struct problem;
std::string problemline(const problem &found, std::string_view path, bool entryfile = false);
