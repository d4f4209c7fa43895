// Names and paths as strings: the code page they are held in, the
// characters and separators of a path, and the names a system will not make.
// Nothing here touches a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The separator that joins BASE and a file name: '\' on Windows, '/' elsewhere.
extern const char pathseparator;

// The most a file name in a directory may be: 255 bytes on POSIX, 255
// UTF-16 units on Windows (never fewer than its bytes).
constexpr std::size_t namemax = 255;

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
// compares; every other byte as it is, whatever the C library's locale.
inline char asciiupper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names the system gives a meaning of its own in every directory (the
// device names on Windows); none elsewhere.
bool isdevicename(const std::string &name);

// The bytes of the longest file name that systemnameproblem lets through:
// namemax UTF-16 units on Windows, each from at most three bytes of the ANSI
// code page (namemax bytes elsewhere).
constexpr std::size_t namebytesmax = 3 * namemax;

// Why this system would not make a file of this name directly in a
// directory, beyond what every system refuses: a name longer than one name
// may be (namemax) and, on Windows, a device name, a byte Windows does not
// allow in a file name, a name of dots only, or one ending in a dot or a
// blank (which Windows drops, so the file would be another name's); nullptr
// when it would.
const char *systemnameproblem(const std::string &name);

// The arguments the tool was started with (argv[1] on), as it holds its
// paths: on Windows read again from the UTF-16 command line (widearguments).
std::vector<std::string> startarguments(int argc, char **argv);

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
