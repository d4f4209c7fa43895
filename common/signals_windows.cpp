#include "common/signals.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/names.h"
#include "common/system_windows.h"

namespace {

BOOL WINAPI onconsoleevent(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        removepending();
    return FALSE;  // the system's own handling follows: the process ends
}

// The console behind stream, or nullptr when it is a file or a pipe.
HANDLE consoleof(FILE *stream)
{
    DWORD mode;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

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
