// Files as the system has them: opening, telling which file a name or a
// stream is, what is at a path, sizes and positions, links, putting written
// bytes on the disk, and the system's words for what failed. Everything
// that differs between Windows and POSIX here lives behind these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

struct fcloser {
    void operator()(FILE *stream) const { std::fclose(stream); }
};
using fileptr = std::unique_ptr<FILE, fcloser>;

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
// identity), a directory, or anything else (a link, a FIFO, a device,
// nothing, or what cannot be told). A regular file that wanted takes (by
// its identity) is also opened for binary writing, unchanged, where it can
// be, so that the caller may empty it (emptyfile) and write it, or drop it
// untouched. On POSIX one look tells the rest, and a file is opened only
// when wanted; on Windows, whose one open is also how it looks, every
// regular file that can be is opened.
pathkind openexisting(const std::string &path, fileid &id, fileptr &file,
                      const std::function<bool(const fileid &)> &wanted);

// Whether no name in dir is the file whole, which path names (an input of
// the run, see identifystream): the file's one name lies in another
// directory, or none of dir's names is it (by the listing's inode numbers,
// where the file system keeps them true). A file mounted over a name is not
// seen. False where that cannot be told: standard input ("-"), and on
// Windows, where names fold and short names are made.
bool nonameindir(const std::string &path, const fileid &whole, const std::string &dir);

// Cuts a file opened for writing to nothing; false when it cannot be cut.
bool emptyfile(FILE *stream);

// Creates one directory; false when it could not be made (it may exist).
bool makedir(const std::string &path);

// Creates a directory and those it lies in that are missing; false when the
// last could not be made (it may exist).
bool makedirs(const std::string &path);

// Makes dir the current directory; false when it cannot be.
bool enterdirectory(const std::string &dir);

bool removefile(const std::string &path);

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

// What a file that is synced once whole has been written since its
// writeback was last started.
struct writebackcount {
    std::uint64_t pending = 0;
};

// Counts n more bytes written through stream and, each time writebackbytes
// have gathered, starts their writeback (startwriteback), so that
// syncwritten() at the end waits for less: the disk writes while the rest
// is made.
constexpr std::uint64_t writebackbytes = 2 * 1024 * 1024;
void countwriteback(FILE *stream, writebackcount &handing, std::uint64_t n);

// Has the system start writing back what stream has passed to it, without
// waiting. Where the system has no such call (Windows, whose one call
// waits) it does nothing.
void startwriteback(FILE *stream);

// Flushes a written stream and makes the system put its bytes on the disk;
// false when that failed.
bool syncwritten(FILE *stream);

// Moves up to limit bytes from in's position to out's without passing them
// through either stream's buffer: inside the system where it can
// (copy_file_range on Linux), else by reading and writing the two files
// themselves one block at a time. Both streams' positions move past what was
// moved. Stops at the end of in and at the first read or write that fails,
// leaving the streams' error state as it was: the caller's own stream copy
// of the rest then meets that end or that failure itself. With handing, out
// is synced once whole, and the writeback of what is moved is started as it
// goes (countwriteback). Gives the bytes moved; 0 on Windows, and where in
// or out is not a regular file or out appends.
std::uint64_t movebytes(FILE *in, FILE *out, std::uint64_t limit, writebackcount *handing);

// Whether an output path names the tool's own standard output rather than a
// file: "-", and on POSIX the names the system gives it (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1). Such an output is written to the stream as it
// is, never replaced.
bool isstandardoutput(const std::string &path);

// A new stream on the file standard output writes to (appending where it
// appends), in binary mode, so that closing it leaves standard output open.
fileptr duplicatestdout();

// Puts standard output in binary mode, so bytes written to it arrive as
// they are (Windows would turn each line feed into CR LF).
void binarystdout();

// The machine's physical memory in bytes (0 when the system does not say):
// tables that would need more are refused before anything is allocated.
std::uint64_t physicalmemory();
bool fitsinmemory(std::uint64_t bytes);  // true too when the system does not say

// The error of the system's last call that failed, as the system keeps it
// (errno; on Windows its last error, or errno where it keeps none), so that
// it can be put back after calls that may change it; 0 for none.
int systemerror();
void setsystemerror(int error);

// The system's words for an error that systemerror() gave ("No such file or
// directory"; on Windows its message for the error, in the ANSI code page),
// without a full stop; empty for 0.
std::string systemreason(int error);
