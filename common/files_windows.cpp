#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include "common/system_windows.h"

fileptr openfile(const std::string &path, const char *mode)
{
    return fileptr(_wfopen(widename(path).c_str(), towide(mode, CP_ACP).c_str()));
}

bool removefile(const std::string &path) { return DeleteFileW(widename(path).c_str()) != 0; }

bool makedir(const std::string &path) { return CreateDirectoryW(widename(path).c_str(), nullptr) != 0; }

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

namespace {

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
    HANDLE handle = CreateFileW(input ? stdincopypath().c_str() : widename(path).c_str(), GENERIC_READ,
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

pathkind openexisting(const std::string &path, fileid &id, fileptr &file, const std::function<bool(const fileid &)> &)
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

bool nonameindir(const std::string &, const fileid &, const std::string &) { return false; }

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
std::uint64_t movebytes(FILE *, FILE *, std::uint64_t, writebackcount *) { return 0; }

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
bool syncwritten(FILE *stream)
{
    if (std::fflush(stream) != 0 || std::ferror(stream))
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
}

// FlushFileBuffers is the only call, and it waits.
void startwriteback(FILE *) {}

void binarystdout()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool enterdirectory(const std::string &dir) { return SetCurrentDirectoryW(widename(dir).c_str()) != 0; }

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

std::uint64_t physicalmemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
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
