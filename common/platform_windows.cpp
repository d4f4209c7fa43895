#include "common/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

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

namespace {

// Set once, before the first path is used, and never changed.
bool pathsarewide = false;

UINT pathcodepage() { return pathsarewide ? CP_UTF8 : CP_ACP; }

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

// Wide text in codepage, with no best fit: false when the code page lacks a
// character of it.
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

// Whether a wide path is absolute: a drive's ("C:\...") or a share's
// ("\\server\share...").
bool absolutepath(const std::wstring &path)
{
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool share = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || share;
}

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

// A name the system gave back, in the form the tool holds its paths in;
// false when that form lacks a character of it.
bool fromsystem(const wchar_t *wide, std::size_t units, std::string &name)
{
    return narrowed(wide, units, pathcodepage(), name);
}

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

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

fileptr openfile(const std::string &path, const char *mode)
{
    return fileptr(_wfopen(widename(path).c_str(), towide(mode, CP_ACP).c_str()));
}

bool removefile(const std::string &path) { return DeleteFileW(widename(path).c_str()) != 0; }

bool makedir(const std::string &path) { return CreateDirectoryW(widename(path).c_str(), nullptr) != 0; }

namespace {

// The temporary file being written, for the console event handler, which
// runs on a thread of its own: the lock keeps the two from meeting half way.
SRWLOCK pendinglock = SRWLOCK_INIT;
wchar_t pendingtemp[32768];  // L"" for none

// The file that holds what came on standard input (holdstandardinput), kept
// open, and so in being, until the tool ends.
std::wstring stdincopy;
HANDLE stdincopyhandle = INVALID_HANDLE_VALUE;

// Notes wide for the handler; called with pendinglock held.
void notepending(const std::wstring &wide)
{
    if (wide.size() < sizeof pendingtemp / sizeof pendingtemp[0])
        std::wmemcpy(pendingtemp, wide.c_str(), wide.size() + 1);
}

// A stream over a handle of CreateFileW's, in binary mode; the handle is
// closed when no stream can be made.
fileptr streamof(HANDLE handle, int access, const char *mode)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fileptr();
    }
    FILE *stream = _fdopen(fd, mode);
    if (!stream)
        _close(fd);
    return fileptr(stream);
}

// A handle that only tells what the file is, with no right to read or
// write it: opening it reads nothing and waits for nothing.
HANDLE lookat(const std::string &path, DWORD flags)
{
    return CreateFileW(widename(path).c_str(), 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                       nullptr);
}

// Whether the handle is a file on a disk (not a device or a pipe), with its
// attributes.
bool diskfile(HANDLE handle, DWORD &attributes)
{
    FILE_ATTRIBUTE_TAG_INFO info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return false;
    attributes = info.FileAttributes;
    return true;
}

// The file index, which tells the files of one volume apart. Every regular
// file directly inside one directory lies on that directory's volume, so
// the index alone tells the files in BASE apart; asking for the volume's
// serial too (GetFileInformationByHandle) costs Wine near a millisecond a
// file, against microseconds for the index.
bool handleid(HANDLE handle, fileid &id)
{
    IO_STATUS_BLOCK status;
    FILE_INTERNAL_INFORMATION info;
    if (NtQueryInformationFile(handle, &status, &info, sizeof info, FileInternalInformation) != 0)
        return false;
    id.volume = 0;
    id.index = static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
    return true;
}

}  // namespace

fileptr openregular(const std::string &path, std::uint64_t &size, bool &notregular, fileid *id)
{
    notregular = false;
    // The sharing of fopen's "rb". Opening reads nothing and, on Windows and
    // under Wine, waits for nothing, even on a device (CONIN$) or a pipe; a
    // directory does not open this way and is told apart by a look.
    // "-": the copy of standard input, which is open for deletion.
    bool input = path == "-";
    HANDLE handle = CreateFileW(input ? stdincopy.c_str() : widename(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | (input ? FILE_SHARE_DELETE : 0), nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The look says what is there; the error said is the opening's.
        DWORD error = GetLastError();
        HANDLE look = input ? INVALID_HANDLE_VALUE : lookat(path, 0);
        DWORD attributes = 0;
        if (look != INVALID_HANDLE_VALUE) {
            notregular = !diskfile(look, attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            CloseHandle(look);
        }
        SetLastError(error);
        return fileptr();
    }
    DWORD attributes = 0;
    LARGE_INTEGER length;
    if (!diskfile(handle, attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(handle, &length)) {
        notregular = true;
        CloseHandle(handle);
        return fileptr();
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    if (id && !handleid(handle, *id))
        *id = fileid();
    return streamof(handle, _O_RDONLY, "rb");
}

fileptr createnew(const std::string &path)
{
    // CREATE_NEW fails on any name that exists; the sharing of fopen's "wb",
    // and for deletion, so that an interruption can remove it while it is
    // open. Made and noted for the handler in one step.
    std::wstring wide = widename(path);
    AcquireSRWLockExclusive(&pendinglock);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, shareall, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A device "made" new (NUL.TXT is one) is no file: a name the name rule
    // missed is not written to.
    bool file = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
    if (file)
        notepending(wide);
    ReleaseSRWLockExclusive(&pendinglock);
    if (!file) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        return fileptr();
    }
    fileptr stream = streamof(handle, _O_WRONLY, "wb");
    if (!stream) {
        DeleteFileW(wide.c_str());
        forgettemp(path);
    }
    return stream;
}

bool streamid(FILE *stream, fileid &id)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && handleid(handle, id);
}

namespace {

// The volume's serial number with the index: files of any two directories
// told apart.
bool wholeid(HANDLE handle, fileid &whole)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    whole.volume = info.dwVolumeSerialNumber;
    whole.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool identifystream(FILE *stream, fileid &whole)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && wholeid(handle, whole);
}

bool identifypath(const std::string &path, pathkind &kind, fileid &whole)
{
    HANDLE handle = lookat(path, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD attributes = 0;
    kind = !diskfile(handle, attributes) ? pathkind::other
           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? pathkind::directory
                                                          : pathkind::regular;
    if (kind != pathkind::regular || !wholeid(handle, whole))
        whole = fileid();
    CloseHandle(handle);
    return true;
}

bool samefile(const fileid &local, const std::string &path, const fileid &whole)
{
    if (local.index != whole.index)
        return false;
    pathkind kind;
    fileid found;
    return identifypath(path, kind, found) && found == whole;
}

namespace {

// What an open handle is, as openexisting tells it.
pathkind kindof(HANDLE handle, fileid &id)
{
    DWORD attributes = 0;
    if (!diskfile(handle, attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return pathkind::other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return pathkind::directory;
    return handleid(handle, id) ? pathkind::regular : pathkind::other;
}

}  // namespace

pathkind openexisting(const std::string &path, fileid &id, fileptr &file)
{
    // The link itself, not what it points at (where the system has such
    // links: Wine shows a Linux link as what it points at). One open both
    // looks and gives the stream, since each costs Wine a tenth of a
    // millisecond; opening for writing changes nothing yet.
    HANDLE handle = CreateFileW(widename(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        pathkind kind = kindof(handle, id);
        if (kind == pathkind::regular)
            file = streamof(handle, _O_WRONLY, "wb");
        else
            CloseHandle(handle);
        return kind;
    }
    // Not writable (a directory, a file marked read-only): only a look.
    HANDLE look = lookat(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (look == INVALID_HANDLE_VALUE)
        return pathkind::other;
    pathkind kind = kindof(look, id);
    CloseHandle(look);
    return kind;
}

bool emptyfile(FILE *stream) { return std::fflush(stream) == 0 && _chsize_s(_fileno(stream), 0) == 0; }

bool streamsize(FILE *stream, std::uint64_t &size)
{
    struct _stat64 info;
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFREG) == 0)
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool streamtell(FILE *stream, std::uint64_t &position)
{
    __int64 at = _ftelli64(stream);
    if (at < 0)
        return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

bool streamseek(FILE *stream, std::uint64_t position)
{
    return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

// Bodies go through copybytes' own stream copy here.
std::uint64_t movebytes(FILE *, FILE *, std::uint64_t, diskhandover *) { return 0; }

namespace {


BOOL WINAPI onconsoleevent(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Kept locked: no new temporary file is made while the process ends.
        AcquireSRWLockExclusive(&pendinglock);
        if (pendingtemp[0] != L'\0')
            DeleteFileW(pendingtemp);
        pendingtemp[0] = L'\0';
    }
    return FALSE;  // the system's own handling follows: the process ends
}

}  // namespace

bool linktarget(const std::string &path, std::string &file)
{
    file = path;
    // Where the end of the links cannot be told, only a path that is itself
    // a link fails: any other is the file written.
    std::wstring wide = widename(path);
    bool link = islink(path);
    // The file a handle opened on path reaches is the end of its links. Wine
    // shows a POSIX symbolic link as a plain file, so every existing file is
    // asked, not only those marked as reparse points.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return !link;  // nothing there, or a link that reaches nothing
    std::wstring final(MAX_PATH, L'\0');
    DWORD got = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        got = GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got < final.size())
            break;
        final.resize(got);
    }
    CloseHandle(handle);
    // Wine gives no final name past MAX_PATH characters.
    if (got == 0 || got >= final.size())
        return !link;
    // Back in the form the paths are held in; a name it cannot hold is not
    // guessed at.
    std::string found;
    if (!fromsystem(final.data(), got, found))
        return !link;
    file = found;
    return true;
}

bool islink(const std::string &path)
{
    DWORD attributes = GetFileAttributesW(widename(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isreadonly(const std::string &file)
{
    DWORD attributes = GetFileAttributesW(widename(file).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows has only the read-only attribute, and a read-only target is not
// replaced: there is no mode to keep.
fileptr createtemp(const std::string &target, std::string &temppath, bool)
{
    std::string name = temppattern(target);
    std::size_t unique = name.size() - 6;
    // Six characters from a number that differs from process to process and
    // from one attempt to the next.
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long seed = GetCurrentProcessId() * 2654435761ULL ^ GetTickCount64();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        unsigned long long number = seed + attempt;
        for (std::size_t i = 0; i < 6; ++i, number /= 36)
            name[unique + i] = digits[number % 36];
        std::wstring wide = widename(name);
        // Shared for deletion, so that an interruption can remove it while
        // it is open; made and noted for the handler in one step.
        AcquireSRWLockExclusive(&pendinglock);
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            notepending(wide);
        ReleaseSRWLockExclusive(&pendinglock);
        if (file == INVALID_HANDLE_VALUE) {
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return fileptr();
        }
        fileptr stream = streamof(file, _O_WRONLY, "wb");
        if (!stream) {
            DeleteFileW(wide.c_str());
            forgettemp(name);
            return fileptr();
        }
        temppath = name;
        return stream;
    }
    return fileptr();
}

void forgettemp(const std::string &temppath)
{
    std::wstring wide = widename(temppath);
    AcquireSRWLockExclusive(&pendinglock);
    if (wide == pendingtemp)
        pendingtemp[0] = L'\0';
    ReleaseSRWLockExclusive(&pendinglock);
}

bool syncwritten(FILE *stream)
{
    if (std::fflush(stream) != 0 || std::ferror(stream))
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
}

// FlushFileBuffers is the only call, and it waits.
void startsync(FILE *) {}

bool replacefile(const std::string &temp, const std::string &target, bool durable)
{
    // A plain rename fails on Windows when the target exists; write-through
    // returns only once the move is on the disk.
    DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    return MoveFileExW(widename(temp).c_str(), widename(target).c_str(), flags) != 0;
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
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0) > 255)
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

void binarystdout()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

// The console behind stream, or nullptr when it is a file or a pipe.
HANDLE consoleof(FILE *stream)
{
    DWORD mode;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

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

bool readconsoleword(std::string &word)
{
    HANDLE console = consoleof(stdin);
    if (!console)
        return false;
    auto white = [](wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); };
    std::wstring typed;
    std::size_t start = 0, end = 0;  // the word in typed
    bool whole = false, lineend = false;
    wchar_t units[512];
    DWORD got = 0;
    // The console gives a line at a time, once it is ended; a line of
    // whitespace alone is whitespace before the word.
    while (!whole && ReadConsoleW(console, units, sizeof units / sizeof units[0], &got, nullptr) && got > 0) {
        typed.append(units, got);
        lineend = units[got - 1] == L'\n';
        for (start = 0; start < typed.size() && white(typed[start]);)
            ++start;
        for (end = start; end < typed.size() && !white(typed[end]);)
            ++end;
        whole = end < typed.size();
    }
    // The rest of the word's line is read and dropped.
    while (whole && !lineend && ReadConsoleW(console, units, sizeof units / sizeof units[0], &got, nullptr) && got > 0)
        lineend = units[got - 1] == L'\n';
    word = wideword(typed.substr(start, end - start));
    return true;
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

bool enterdirectory(const std::string &dir) { return SetCurrentDirectoryW(widename(dir).c_str()) != 0; }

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

namespace {

// The bytes of a UTF-8 character of two bytes or more at text[at], 0 for none.
std::size_t utf8char(const std::string &text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (size == 0 || at + size > text.size())
        return 0;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + at, static_cast<int>(size), nullptr, 0) > 0
               ? size
               : 0;
}

// A line in the console's output code page. Where the paths are held as
// UTF-8 a line holds them beside entry names in the ANSI code page: each
// UTF-8 character of two bytes or more is taken for a path's, every other
// byte for ANSI (an ANSI name whose bytes happen to make such a character
// shows wrong at the console there, never in a file or a pipe).
std::string consoletext(const std::string &line)
{
    UINT console = GetConsoleOutputCP();
    if (!pathsarewide)
        return convertcodepage(line, GetACP(), console);
    std::string shown;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t start = at;
        bool utf8 = utf8char(line, at) > 0;
        while (at < line.size() && (utf8char(line, at) > 0) == utf8)
            at += utf8 ? utf8char(line, at) : charsize(ansileadbytes(), line, at);
        shown += convertcodepage(line.substr(start, at - start), utf8 ? CP_UTF8 : GetACP(), console);
    }
    return shown;
}

}  // namespace

bool writeconsoleline(const std::string &line, FILE *stream)
{
    HANDLE console = consoleof(stream);
    if (!console)
        return false;
    // Straight to the console: the C library may translate what goes through
    // it (Wine's reads the bytes as Latin-1).
    std::fflush(stream);
    std::string shown = consoletext(line) + "\r\n";
    for (std::size_t at = 0; at < shown.size();) {
        DWORD part = static_cast<DWORD>(std::min<std::size_t>(shown.size() - at, 16384));
        DWORD written = 0;
        if (!WriteConsoleA(console, shown.data() + at, part, &written, nullptr) || written == 0)
            break;
        at += written;
    }
    return true;
}

// A write to a closed pipe fails there and ends nothing.
void ignoreclosedoutput() {}

fileptr duplicatestdout()
{
    std::fflush(stdout);
    int fd = _dup(_fileno(stdout));
    if (fd < 0)
        return fileptr();
    _setmode(fd, _O_BINARY);
    FILE *stream = _fdopen(fd, "wb");
    if (!stream)
        _close(fd);
    return fileptr(stream);
}

bool holdstandardinput()
{
    if (stdincopyhandle != INVALID_HANDLE_VALUE)
        return true;
    std::wstring dir(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(dir.size()), &dir[0]);
    if (length == 0 || length > dir.size())
        return false;
    dir.resize(length);
    unsigned long long number = GetCurrentProcessId() * 2654435761ULL ^ GetTickCount64();
    for (unsigned attempt = 0; attempt < 100 && stdincopyhandle == INVALID_HANDLE_VALUE; ++attempt) {
        stdincopy = dir + L"megtools-input-" + std::to_wstring(number + attempt) + L".tmp";
        // Gone with its last handle, however the tool ends; opened again by
        // openregular, so shared for reading and deletion.
        stdincopyhandle = CreateFileW(stdincopy.c_str(), GENERIC_WRITE | DELETE, shareall, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (stdincopyhandle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (stdincopyhandle == INVALID_HANDLE_VALUE)
        return false;
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<char> block(256 * 1024);
    for (;;) {
        std::size_t got = std::fread(block.data(), 1, block.size(), stdin);
        DWORD written = 0;
        if (got > 0 && (!WriteFile(stdincopyhandle, block.data(), static_cast<DWORD>(got), &written, nullptr) ||
                        written != got))
            return false;
        if (got < block.size())
            return !std::ferror(stdin);
    }
}

fileptr createscratch()
{
    std::wstring dir(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(dir.size()), &dir[0]);
    if (length == 0 || length > dir.size())
        return fileptr();
    dir.resize(length);
    unsigned long long number = GetCurrentProcessId() * 2654435761ULL ^ GetTickCount64();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = dir + L"megtools-" + std::to_wstring(number + attempt) + L".tmp";
        // Gone with its last handle, however the tool ends.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return streamof(file, _O_RDWR, "w+b");
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return fileptr();
}

void findunfinished(const std::string &dir, const std::string &name,
                    const std::function<void(const std::string &filename)> &found)
{
    // The system picks the candidates; each is checked whole after.
    WIN32_FIND_DATAW item;
    HANDLE search = FindFirstFileW(widename(dir + "*.unfinished-*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string filename;
        if (fromsystem(item.cFileName, std::wcslen(item.cFileName), filename) && isunfinishedof(filename, name))
            found(filename);
    } while (FindNextFileW(search, &item));
    FindClose(search);
}

void openstandardstreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // A stream the tool was started without has no handle (or the value
        // the C library gives for one that was never there). The C library
        // keeps the descriptor for it, so no file takes its place; where the
        // stream itself was set up without one (Wine gives it -2) its writes
        // fail and are lost.
        intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2 && handle != 0)
            continue;
        int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

void catchinterrupts()
{
    // Without a console there are no console events; nothing is lost then.
    SetConsoleCtrlHandler(onconsoleevent, TRUE);
}

std::uint64_t physicalmemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
}

namespace {

// Keys that only change what another key means, or switch a lock: pressed
// alone they are no answer to the pause.
bool ismodifier(WORD key)
{
    switch (key) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Read here rather than through the command interpreter's PAUSE, which the
// C library finds by COMSPEC or else by a search that a cmd.exe in the
// working directory wins.
void pausekey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // Piped or redirected input: nobody can press a key, so nothing waits.
    if (HANDLE input = consoleof(stdin)) {
        // Keys pressed while the tool worked are not flushed: one of them
        // answers the pause, as it would have answered PAUSE. Every event
        // read is consumed; an arrow or function key is one event, so
        // nothing of the key is left for the shell but its release.
        for (;;) {
            INPUT_RECORD event;
            DWORD got = 0;
            if (!ReadConsoleInputW(input, &event, 1, &got) || got == 0)
                break;
            if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
                !ismodifier(event.Event.KeyEvent.wVirtualKeyCode))
                break;
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

bool isterminal(FILE *stream) { return consoleof(stream) != nullptr; }

std::uint64_t steadymilliseconds() { return GetTickCount64(); }

void redrawline(FILE *stream, const std::string &text)
{
    HANDLE console = consoleof(stream);
    if (!console)
        return;
    // Straight to the console, as writeconsoleline writes; the rest of the
    // line is blanked through the console itself, which takes no escape
    // sequence unless it was set to.
    std::fflush(stream);
    std::string drawn = "\r" + text;
    DWORD written = 0;
    WriteConsoleA(console, drawn.data(), static_cast<DWORD>(drawn.size()), &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console, &info) && info.dwCursorPosition.X < info.dwSize.X) {
        DWORD blanked = 0;
        FillConsoleOutputCharacterA(console, ' ', static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X),
                                    info.dwCursorPosition, &blanked);
    }
}

namespace {

// An errno of the C library among the system's codes: bit 29, which no code
// of the system's own has.
constexpr int libraryerror = 0x20000000;

}  // namespace

int systemerror()
{
    // The C library's calls fail through the system's, which keep the code.
    if (DWORD error = GetLastError())
        return static_cast<int>(error);
    return errno ? libraryerror | errno : 0;
}

void setsystemerror(int error)
{
    SetLastError(error & libraryerror ? 0 : static_cast<DWORD>(error));
    errno = error & libraryerror ? error & ~libraryerror : 0;
}

std::string systemreason(int error)
{
    if (error == 0)
        return std::string();
    if (error & libraryerror)
        return std::strerror(error & ~libraryerror);
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string reason = n > 0 ? std::string(text, n) : "error " + std::to_string(error);
    LocalFree(text);
    // The message ends its sentence and its line; the tools' line goes on.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\r' || reason.back() == '\n'))
        reason.pop_back();
    return reason;
}
