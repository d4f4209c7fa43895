// The thin layer between the tools and the operating system. Everything that
// differs between the Windows console and POSIX lives behind these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct fcloser {
    void operator()(FILE *stream) const { std::fclose(stream); }
};
using fileptr = std::unique_ptr<FILE, fcloser>;

// The separator that joins BASE and a file name: '\' on Windows, '/' elsewhere.
extern const char pathseparator;

// The characters of the ANSI code page, in which the names of the archive,
// the list file and the text form are held. Where it is double-byte (the
// code pages 932, 936, 949 and 950 of Windows in East Asia), a lead byte and
// the byte after it are one character, and that byte may be any from 0x40
// up, '\', '|' and the ASCII letters among them: no rule may take it for a
// character of its own. The lead bytes there, told once per process;
// nullptr where every byte is a character (single-byte code pages, and every
// system but Windows), so that the rules keep to plain bytes.
struct leadbytes {
    bool lead[256];
};
const leadbytes *ansileadbytes();

// The same for the tool's own paths: nullptr also where the paths are held
// as UTF-8 (see joinpath), in which no byte of a longer character is ASCII.
const leadbytes *pathleadbytes();

// The bytes of the character at text[at]: 2 for a lead byte with a byte
// after it, else 1.
inline std::size_t charsize(const leadbytes *lead, std::string_view text, std::size_t at)
{
    return lead && lead->lead[static_cast<unsigned char>(text[at])] && at + 1 < text.size() ? 2 : 1;
}

// Where the first character of text at from or after it is, and the last,
// that is one of the single bytes of set; npos when none is.
std::size_t findchar(const leadbytes *lead, std::string_view text, std::string_view set, std::size_t from = 0);
std::size_t findlastchar(const leadbytes *lead, std::string_view text, std::string_view set);

// Whether a character of text starts at at (at == text.size() too).
bool startschar(const leadbytes *lead, std::string_view text, std::size_t at);

// Each character of name that is the single byte from becomes to.
void replacechar(const leadbytes *lead, std::string &name, char from, char to);

// Paths as the tool holds them: names in the ANSI code page, as the formats
// hold names, and as every system but Windows takes them. On Windows a tool
// given its paths as UTF-16 (megtool's command line, a word typed at the
// console) holds them so too where the ANSI code page has every character of
// them, and else, for the whole run, as UTF-8 (widearguments, wideword), so
// that every path works whatever the code page. The names of the formats
// stay ANSI bytes, and are turned into UTF-8 where they join such a path
// (joinpath).

// dir, the separator and name, a name in the ANSI code page (an entry's, the
// list file's), turned into the form the tool holds its paths in.
std::string joinpath(const std::string &dir, const std::string &name);

// A name in the ANSI code page from a path's part as the tool holds it, as
// an entry's name is made from a file's; false when the code page lacks a
// character of it.
bool ansiname(const std::string &part, std::string &name);

// Whether name is text of the ANSI code page: on a double-byte one, every
// lead byte has a byte after it that makes a character with it (else the
// system would turn the name into another); always on every other.
bool isansitext(std::string_view name);

// Whether c separates the parts of a path the user gives: '/' everywhere,
// and '\' too on Windows.
bool ispathseparator(char c);

// Where the last part of path begins: after its last separator, by whole
// characters (0 when it has none).
std::size_t lastpart(const std::string &path);

// Whether path ends in a separator, by whole characters.
bool endsinseparator(const std::string &path);

// c in upper case when it is an ASCII letter, as Windows folds the names it
// compares; every other byte as it is.
inline char asciiupper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Opens with fopen (on Windows through the wide name); mode must hold 'b'
// for every file the tools touch.
fileptr openfile(const std::string &path, const char *mode);

// Which file a name or a stream is, among the files of one directory: device
// and inode on POSIX, the file index on Windows. Names that the system takes
// for one file (case, trailing dots or blanks, short names on Windows) give
// one identity.
struct fileid {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const fileid &other) const { return volume == other.volume && index == other.index; }
};
struct fileidhash {
    std::size_t operator()(const fileid &id) const { return std::hash<std::uint64_t>()(id.index * 31 + id.volume); }
};
bool streamid(FILE *stream, fileid &id);

// Opens an input for binary reading, and gives its size, only when it is a
// regular file (a link to one is fine). The path "-" is standard input, once
// holdstandardinput() has made it a file, opened anew with its own position. Anything else, a FIFO, a device or a
// directory, is neither read nor waited on: nullptr with notregular set.
// nullptr with notregular clear when nothing could be opened. With id, also
// which file it is among the files of its directory (see fileid).
fileptr openregular(const std::string &path, std::uint64_t &size, bool &notregular, fileid *id = nullptr);

// Creates a new file for binary writing where nothing is yet, never through
// a link; nullptr when anything is at path or it cannot be made. Until
// forgettemp, it is removed if the process is interrupted, as a temporary
// file is: a body cut short never stays under its name.
fileptr createnew(const std::string &path);

// Which file a stream is, or the file a path reaches through its links,
// among all the files of the machine: device and inode on POSIX, the
// volume's serial number and the file index on Windows. False when there is
// nothing to tell (nothing at path).
bool identifystream(FILE *stream, fileid &whole);

// What is at a path: a regular file, a directory, or anything else.
enum class pathkind { regular, directory, other };

// What is at path once its links are followed, with the whole identity of a
// regular file; false when nothing is there.
bool identifypath(const std::string &path, pathkind &kind, fileid &whole);

// Whether the file at path, whose identity among its directory's files is
// local (streamid, openexisting, openregular), is the file whole
// (identifystream, identifypath): the same ids on POSIX; on Windows the
// volume is asked only when the file indexes agree.
bool samefile(const fileid &local, const std::string &path, const fileid &whole);

// What is at path, not following a link: a regular file (with its
// identity), a directory, or anything else (a link, a FIFO, a device, or
// what cannot be told; on Windows also nothing at all). A regular file is
// also opened for binary writing, unchanged, where it can be, so that the
// caller may empty it (emptyfile) and write it, or drop it untouched.
pathkind openexisting(const std::string &path, fileid &id, fileptr &file);

// Cuts a file opened for writing to nothing; false when it cannot be cut.
bool emptyfile(FILE *stream);

// Creates one directory; false when it could not be made (it may exist).
bool makedir(const std::string &path);

// Creates a directory and those it lies in that are missing; false when the
// last could not be made (it may exist).
bool makedirs(const std::string &path);

// Flushes and closes a file that was written; false when any write failed.
bool closewritten(fileptr &stream);

// 64-bit sizes and positions, since long is 32 bits on Windows.
bool streamsize(FILE *stream, std::uint64_t &size);
bool streamtell(FILE *stream, std::uint64_t &position);
bool streamseek(FILE *stream, std::uint64_t position);

// The file a write to path lands in: path itself, or the file at the end of
// its chain of symbolic links. False for a chain that never ends.
bool linktarget(const std::string &path, std::string &file);

// True when file exists and cannot be written as it stands: no write
// permission bits (whoever runs the tool, root too), or the read-only
// attribute on Windows.
bool isreadonly(const std::string &file);

// Whether path itself is a symbolic link (or another reparse point on
// Windows; Wine shows a Linux link as a plain file).
bool islink(const std::string &path);

// What a file that is synced once whole has been written since the system
// was last asked to start putting it on the disk.
struct diskhandover {
    std::uint64_t unhanded = 0;
};

// Counts n more bytes written through stream and, each time handoverbytes
// have gathered, starts the disk on them (startsync), so that syncwritten()
// at the end waits for less: the disk writes while the rest is made.
constexpr std::uint64_t handoverbytes = 2 * 1024 * 1024;
void handtodisk(FILE *stream, diskhandover &handing, std::uint64_t n);

// Has the system start putting what stream has passed to it on the disk,
// without waiting. Where the system has no such call (Windows, whose one
// call waits) it does nothing.
void startsync(FILE *stream);

// Moves up to limit bytes from in's position to out's without passing them
// through either stream's buffer: inside the system where it can
// (copy_file_range on Linux), else by reading and writing the two files
// themselves one block at a time. Both streams' positions move past what was
// moved. Stops at the end of in and at the first read or write that fails,
// leaving the streams' error state as it was: the caller's own stream copy
// of the rest then meets that end or that failure itself. With handing, out
// is synced once whole, and what is moved is handed to the disk as it goes
// (handtodisk). Gives the bytes moved; 0 on Windows, and where in or out is
// not a regular file or out appends.
std::uint64_t movebytes(FILE *in, FILE *out, std::uint64_t limit, diskhandover *handing);

// Creates a new file beside target (same directory) that no one else uses,
// opened for binary writing; its path goes to temppath. With keepmode it
// gets the permission bits of an existing target, else those a new file
// gets. Its name is the target's name, cut where
// it would pass the 255 bytes a name may have, and ".unfinished-" with six
// characters of its own, so a file left by a killed process tells what it
// was. Until forgettemp, it is removed if the process is interrupted (one
// temporary file at a time).
fileptr createtemp(const std::string &target, std::string &temppath, bool keepmode);

// The name pattern createtemp fills in: its last six characters are
// "XXXXXX", for the part that makes it unique.
std::string temppattern(const std::string &target);

// The temporary file at temppath was renamed or removed: an interruption no
// longer removes it.
void forgettemp(const std::string &temppath);

// Flushes a written stream and makes the system put its bytes on the disk;
// false when that failed.
bool syncwritten(FILE *stream);

// Puts temp in the place of target, replacing an existing target; with
// durable, the change itself is on the disk when it returns. What is
// replaced is the name: a link at target is replaced, not written through.
bool replacefile(const std::string &temp, const std::string &target, bool durable);

bool removefile(const std::string &path);

// Whether an output path names the tool's own standard output rather than a
// file: "-", and on POSIX the names the system gives it (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1). Such an output is written to the stream as it
// is, never replaced.
bool isstandardoutput(const std::string &path);

// A new stream on the file standard output writes to (appending where it
// appends), in binary mode, so that closing it leaves standard output open.
fileptr duplicatestdout();

// Makes standard input a file that "-" opens (openregular) as often as the
// work needs and at any position: a pipe or a terminal is first copied to
// its end into a temporary file, which is gone when the tool ends. False
// when it could not be read or copied whole.
bool holdstandardinput();

// An unnamed temporary file for binary reading and writing, in the system's
// temporary directory, that is gone once closed.
fileptr createscratch();

// Calls found with each name in dir that a temporary file of createtemp's
// for a target named name would have (temppattern); with name empty, every
// such name. Nothing is opened or removed.
void findunfinished(const std::string &dir, const std::string &name,
                    const std::function<void(const std::string &filename)> &found);

// Whether filename is what createtemp would name a temporary file for a
// target named name (any target when name is empty).
bool isunfinishedof(const std::string &filename, const std::string &name);

// Names the system gives a meaning of its own in every directory (the
// device names on Windows); none elsewhere.
bool isdevicename(const std::string &name);

// The bytes of the longest file name that systemnameproblem lets through:
// 255 UTF-16 units on Windows, each from at most three bytes of the ANSI
// code page (255 bytes elsewhere).
constexpr std::size_t namebytesmax = 3 * 255;

// Why this system would not make a file of this name directly in a
// directory, beyond what every system refuses: a name longer than one name
// may be (255 bytes on POSIX, 255 UTF-16 units on Windows) and, on Windows,
// a device name, a byte Windows does not allow in a file name, a name of
// dots only, or one ending in a dot or a blank (which Windows drops, so the
// file would be another name's); nullptr when it would.
const char *systemnameproblem(const std::string &name);

// Puts standard output in binary mode, so bytes written to it arrive as
// they are (Windows would turn each line feed into CR LF).
void binarystdout();

// On Windows, when standard input is a console: reads one word as the
// console gives it, in UTF-16 (whatever its input code page), skipping the
// whitespace before it, drops the rest of its line, puts it in word as the
// tool holds paths (wideword) and gives true; word is empty when the input
// ended first. Otherwise reads nothing and gives false: piped input, and
// every other system, give the word's bytes as they are.
bool readconsoleword(std::string &word);

// The arguments the tool was started with (argv[1] on), as it holds its
// paths: on Windows read again from the UTF-16 command line (widearguments).
std::vector<std::string> startarguments(int argc, char **argv);

// Makes dir the current directory; false when it cannot be.
bool enterdirectory(const std::string &dir);

// On Windows, when stream (standard output or error) is a console: writes
// line and a line break to the console, turned from the ANSI code page into
// the console's output code page, and gives true. Otherwise writes nothing
// and gives false: redirected output, and every other system, take the
// bytes as they are from the stream.
bool writeconsoleline(const std::string &line, FILE *stream = stdout);

#ifdef _WIN32
// The arguments of a UTF-16 command line as the tool holds its paths: in the
// ANSI code page where it has every character of every argument, never a
// best fit (a lookalike, such as a fullwidth letter's ASCII one); else all
// in UTF-8, and the paths held as UTF-8 from then on.
std::vector<std::string> widearguments(int argc, wchar_t **argv);

// A word typed at the console, which gave it as UTF-16, as widearguments()
// takes an argument.
std::string wideword(const std::wstring &word);

// text turned from the Windows code page from into the code page to; a
// character that to lacks becomes '?'. Unchanged when either code page is
// one the system does not know.
std::string convertcodepage(const std::string &text, unsigned from, unsigned to);
#endif

// Called first of all at the start of a tool: standard input, output and
// error that the tool was started without are opened on the null device, so
// that no file the tool opens later can take their place and receive its
// messages.
void openstandardstreams();

// Called once at the start of a tool: a limit on the size of files makes a
// write that passes it fail instead of ending the tool, and an interruption (Ctrl+C, a terminal
// closed, SIGTERM; on Windows also Ctrl+Break and a closed console window)
// removes the temporary file being written and restores the terminal before
// the tool ends as the interruption would end it.
void catchinterrupts();

// Writes to a standard output that was closed (a pipe into head that has
// ended) fail instead of ending the process (SIGPIPE is ignored).
void ignoreclosedoutput();

// The machine's physical memory in bytes (0 when the system does not say):
// tables that would need more are refused before anything is allocated.
std::uint64_t physicalmemory();
bool fitsinmemory(std::uint64_t bytes);  // true too when the system does not say

// The closing wait for a key press: one whole key, an arrow or function key
// included.
void pausekey();

// Whether stream is a terminal (a console on Windows), where a line may be
// drawn again in place.
bool isterminal(FILE *stream);

// Milliseconds from a fixed point, never going back: how long work has run.
std::uint64_t steadymilliseconds();

// On the terminal that stream is: text in place of the line the cursor is
// on (back to its start, the text, the rest of the line erased), the cursor
// left after the text; empty text erases the line. Written at once, in one
// piece.
void redrawline(FILE *stream, const std::string &text);

// The error of the system's last call that failed, as the system keeps it
// (errno; on Windows its last error, or errno where it keeps none), so that
// it can be put back after calls that may change it; 0 for none.
int systemerror();
void setsystemerror(int error);

// The system's words for an error that systemerror() gave ("No such file or
// directory"; on Windows its message for the error, in the ANSI code page),
// without a full stop; empty for 0.
std::string systemreason(int error);
