// What the Windows files of the platform layer share, and nothing else
// includes: paths as the system takes them (UTF-16), streams over the
// system's handles, and the temporary file an interruption removes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <windows.h>

#include "common/files.h"

// Whether the paths are held as UTF-8 for the rest of the run
// (widearguments, wideword): set once, before the first path is used, and
// never changed.
extern bool pathsarewide;

// text of codepage as UTF-16.
std::wstring towide(std::string_view text, UINT codepage);

// Wide text in codepage, with no best fit: false when the code page lacks a
// character of it.
bool narrowed(const wchar_t *wide, std::size_t units, UINT codepage, std::string &narrow);

// A path as the tool holds it, as the system's wide calls take it (with the
// prefix \\?\ where it is long).
std::wstring widename(const std::string &name);

// A name the system gave back, in the form the tool holds its paths in;
// false when that form lacks a character of it.
bool fromsystem(const wchar_t *wide, std::size_t units, std::string &name);

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A stream over a handle of CreateFileW's, in binary mode; the handle is
// closed when no stream can be made.
fileptr streamof(HANDLE handle, int access, const char *mode);

// The file that holds what came on standard input (holdstandardinput); empty
// before it is made.
const std::wstring &stdincopypath();

// Removes the temporary file being written, if there is one, and makes no
// new one from then on: what an interruption does, as the process ends.
void removepending();
