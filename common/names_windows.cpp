#include "common/names.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <windows.h>
#include <shellapi.h>

#include "common/system_windows.h"

const char pathseparator = '\\';

const leadbytes *ansileadbytes()
{
    static const leadbytes *const table = []() -> const leadbytes * {
        CPINFO info;
        if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 2)
            return nullptr;
        static leadbytes lead;
        for (int b = 0; b < 256; ++b)
            lead.lead[b] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) != 0;
        return &lead;
    }();
    return table;
}

bool pathsarewide = false;

namespace {

UINT pathcodepage() { return pathsarewide ? CP_UTF8 : CP_ACP; }

}  // namespace

std::wstring towide(std::string_view text, UINT codepage)
{
    if (text.empty() || text.size() > INT_MAX)
        return std::wstring();
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(codepage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(codepage, 0, text.data(), size, &wide[0], length);
    return wide;
}

bool narrowed(const wchar_t *wide, std::size_t units, UINT codepage, std::string &narrow)
{
    narrow.clear();
    if (units == 0)
        return true;
    if (units > INT_MAX)
        return false;
    int size = static_cast<int>(units);
    BOOL lossy = FALSE;
    BOOL *lossflag = codepage == CP_UTF8 ? nullptr : &lossy;  // UTF-8 has every character and takes no flag
    DWORD flags = codepage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int length = WideCharToMultiByte(codepage, flags, wide, size, nullptr, 0, nullptr, lossflag);
    if (length <= 0 || lossy)
        return false;
    narrow.assign(static_cast<std::size_t>(length), '\0');
    return WideCharToMultiByte(codepage, flags, wide, size, &narrow[0], length, nullptr, lossflag) == length && !lossy;
}

namespace {

// Whether a wide path is absolute: a drive's ("C:\...") or a share's
// ("\\server\share...").
bool absolutepath(const std::wstring &path)
{
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool share = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || share;
}

}  // namespace

// Names go to the system as UTF-16, converted from the code page the tool
// holds its paths in: the ANSI forms of these calls stop at MAX_PATH
// characters, which a long BASE passes (BASE\!!!LIST!!!.TXT and its
// temporary name). An absolute path past MAX_PATH goes with the prefix
// \\?\ (\\?\UNC\ for a share), which lets it pass everywhere, not only where
// the system's own setting lets a long-path-aware program pass MAX_PATH; the
// system takes a prefixed path as it is, so it is made full first (no '/',
// no "." or ".." parts).
std::wstring widename(const std::string &name)
{
    std::wstring wide = towide(name, pathcodepage());
    if (wide.size() < MAX_PATH - 12 || !absolutepath(wide) || wide.compare(0, 4, L"\\\\?\\") == 0 ||
        wide.compare(0, 4, L"\\\\.\\") == 0)
        return wide;
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return wide;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    if (length == 0 || length >= full.size())
        return wide;
    full.resize(length);
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool fromsystem(const wchar_t *wide, std::size_t units, std::string &name)
{
    return narrowed(wide, units, pathcodepage(), name);
}

const leadbytes *pathleadbytes() { return pathsarewide ? nullptr : ansileadbytes(); }

std::string joinpath(const std::string &dir, const std::string &name)
{
    if (!pathsarewide)
        return dir + pathseparator + name;
    std::wstring wide = towide(name, CP_ACP);
    std::string utf8;
    narrowed(wide.data(), wide.size(), CP_UTF8, utf8);
    return dir + pathseparator + utf8;
}

bool ansiname(const std::string &part, std::string &name)
{
    if (!pathsarewide) {
        name = part;
        return true;
    }
    std::wstring wide = towide(part, CP_UTF8);
    return narrowed(wide.data(), wide.size(), CP_ACP, name);
}

bool isansitext(std::string_view name)
{
    if (!ansileadbytes() || name.empty() || name.size() > INT_MAX)
        return true;
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0) > 0;
}

// The device names, in any case, with any extension, and with blanks before
// the extension or the end (Windows drops them).
bool isdevicename(const std::string &name)
{
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = asciiupper(c);
    for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (stem == device)
            return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
        return false;
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2
    // and 3, which Windows takes for digits (as the ANSI code page has them).
    std::wstring number(4, L'\0');
    int units = MultiByteToWideChar(CP_ACP, 0, stem.data() + 3, static_cast<int>(stem.size() - 3), &number[0], 4);
    return units == 1 && ((number[0] >= L'0' && number[0] <= L'9') || number[0] == L'\u00B9' || number[0] == L'\u00B2' ||
                          number[0] == L'\u00B3');
}

namespace {

// The second byte of a double-byte character is never one of these.
bool isforbidden(char c) { return static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c) != nullptr; }

}  // namespace

const char *systemnameproblem(const std::string &name)
{
    // A name of ANSI bytes is at least a third as many UTF-16 units.
    if (name.size() > namebytesmax ||
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0) >
            static_cast<int>(namemax))
        return "the name is longer than a file name may be";
    // The system would turn such bytes into another character: the file
    // would have another name, which other entries may share.
    if (!isansitext(name))
        return "the name holds bytes that are no character of the ANSI code page";
    const leadbytes *lead = ansileadbytes();
    for (std::size_t at = 0; at < name.size(); at += charsize(lead, name, at))
        if (charsize(lead, name, at) == 1 && isforbidden(name[at]))
            return "the name holds a byte Windows does not allow in a file name";
    if (isdevicename(name))
        return "the name is a device";
    // Windows drops dots at the end of a name: "..." names the directory.
    if (name.find_first_not_of('.') == std::string::npos)
        return "the name is a directory";
    // "a.txt." and "a.txt " open a.txt: the file would be another entry's.
    if (name.back() == '.' || name.back() == ' ')
        return "the name ends in a dot or a blank, which Windows drops";
    return nullptr;
}

std::string convertcodepage(const std::string &text, unsigned from, unsigned to)
{
    if (from == to || text.empty() || text.size() > INT_MAX)
        return text;
    int size = static_cast<int>(text.size());
    int units = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (units <= 0)
        return text;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, &wide[0], units);
    // No best fit: a name must not turn into another name (an infinity sign
    // into an 8). UTF-8 and a few other code pages take neither that flag
    // nor a character of their own for what they lack.
    auto convert = [&](DWORD flags, const char *lacking, std::string &converted) {
        int length = WideCharToMultiByte(to, flags, wide.data(), units, nullptr, 0, lacking, nullptr);
        if (length <= 0)
            return false;
        converted.assign(static_cast<std::size_t>(length), '\0');
        return WideCharToMultiByte(to, flags, wide.data(), units, &converted[0], length, lacking, nullptr) == length;
    };
    std::string converted;
    if (convert(WC_NO_BEST_FIT_CHARS, "?", converted) || convert(0, nullptr, converted))
        return converted;
    return text;
}

std::vector<std::string> startarguments(int, char **)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> words = widearguments(count, arguments);
    LocalFree(arguments);
    return words;
}

namespace {

// UTF-16 as UTF-8; a lone surrogate, which no name can hold, as U+FFFD.
std::string utf8of(const wchar_t *wide, std::size_t units)
{
    std::string utf8;
    if (units == 0 || units > INT_MAX)
        return utf8;
    int size = static_cast<int>(units);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    utf8.assign(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::vector<std::string> widearguments(int argc, wchar_t **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string ansi;
        if (!narrowed(argv[i], std::wcslen(argv[i]), CP_ACP, ansi)) {
            pathsarewide = true;
            words.clear();
            for (int j = 1; j < argc; ++j)
                words.push_back(utf8of(argv[j], std::wcslen(argv[j])));
            return words;
        }
        words.push_back(ansi);
    }
    return words;
}

std::string wideword(const std::wstring &word)
{
    std::string ansi;
    if (narrowed(word.data(), word.size(), CP_ACP, ansi))
        return ansi;
    pathsarewide = true;
    return utf8of(word.data(), word.size());
}
