#include "common/temporaries.h"

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

#include "common/system_windows.h"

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

// A stream over handle, the file at path (wide, as the system has it) just
// made and noted for the handler; where none can be made the file goes
// again, and the note with it.
fileptr pendingstream(HANDLE handle, const std::string &path, const std::wstring &wide)
{
    fileptr stream = streamof(handle, _O_WRONLY, "wb");
    if (!stream) {
        DeleteFileW(wide.c_str());
        forgettemp(path);
    }
    return stream;
}

}  // namespace

const std::wstring &stdincopypath() { return stdincopy; }

void removepending()
{
    // Kept locked: no new temporary file is made while the process ends.
    AcquireSRWLockExclusive(&pendinglock);
    if (pendingtemp[0] != L'\0')
        DeleteFileW(pendingtemp);
    pendingtemp[0] = L'\0';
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
    return pendingstream(handle, path, wide);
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
        fileptr stream = pendingstream(file, name, wide);
        if (stream)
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

bool replacefile(const std::string &temp, const std::string &target, bool durable)
{
    // A plain rename fails on Windows when the target exists; write-through
    // returns only once the move is on the disk.
    DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    return MoveFileExW(widename(temp).c_str(), widename(target).c_str(), flags) != 0;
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

