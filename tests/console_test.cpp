// A tool at a real Windows console, as a person in western Europe meets it:
// the console reads and shows code page 850, the file functions take names in
// the ANSI code page 1252. The word is typed as key presses into the
// console's input, and what the tool printed is read back from the console's
// screen. Wine gives a program a console only when it starts on a terminal,
// so CTest runs this one through script(1); without a console it fails.
#include <windows.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

// Key presses, one down and up per character, at the end of the console's input.
void type(HANDLE input, const std::wstring &keys)
{
    std::vector<INPUT_RECORD> presses;
    for (wchar_t key : keys) {
        INPUT_RECORD press{};
        press.EventType = KEY_EVENT;
        press.Event.KeyEvent.bKeyDown = TRUE;
        press.Event.KeyEvent.wRepeatCount = 1;
        press.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
        press.Event.KeyEvent.uChar.UnicodeChar = key;
        presses.push_back(press);
        press.Event.KeyEvent.bKeyDown = FALSE;
        presses.push_back(press);
    }
    DWORD written = 0;
    EXPECT_TRUE(WriteConsoleInputW(input, presses.data(), static_cast<DWORD>(presses.size()), &written));
    EXPECT_EQ(written, presses.size());
}

// What the screen buffer shows down to its cursor's line, each line without
// the blanks after it, in UTF-8.
std::string screentext(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return "(no screen buffer)";
    std::wstring text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, &line[0], static_cast<DWORD>(line.size()), COORD{0, row}, &got);
        line.resize(got);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    return narrowtext(text, CP_UTF8);
}

// What a tool said, without the closing pause's request and what follows it.
std::string beforepause(std::string said)
{
    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    std::size_t pause = said.rfind("Press any key to continue");
    EXPECT_NE(pause, std::string::npos) << "no closing pause in:\n" << said;
    if (pause != std::string::npos)
        said.erase(pause);
    return said;
}

class console : public testing::Test {
protected:
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE screen = INVALID_HANDLE_VALUE;  // the screen the tool writes to, fresh for each test
    HANDLE shown = INVALID_HANDLE_VALUE;   // the screen shown before it
    UINT inputcp = 0, outputcp = 0;

    void SetUp() override
    {
        input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
        DWORD mode;
        ASSERT_TRUE(input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode))
            << "no console: run this test program on a terminal (CTest starts it through script)";
        ASSERT_EQ(GetACP(), 1252u) << "the names below are bytes in the ANSI code page 1252";
        inputcp = GetConsoleCP();
        outputcp = GetConsoleOutputCP();
        ASSERT_TRUE(SetConsoleCP(850) && SetConsoleOutputCP(850));
        shown = GetStdHandle(STD_OUTPUT_HANDLE);
        screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
        // The console echoes typing on the screen it shows.
        ASSERT_TRUE(screen != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(screen));
        FlushConsoleInputBuffer(input);
    }

    void TearDown() override
    {
        if (inputcp != 0) {
            SetConsoleCP(inputcp);
            SetConsoleOutputCP(outputcp);
        }
        if (screen != INVALID_HANDLE_VALUE) {
            SetConsoleActiveScreenBuffer(shown);
            CloseHandle(screen);
        }
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
    }

    HANDLE openhandle(const fs::path &file, bool forwriting)
    {
        HANDLE handle = CreateFileW(file.c_str(), forwriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                                    &inherited, forwriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "cannot open " << file;
        return handle;
    }
};

// "café.meg" holds "naïve€.txt". Typed at the console, é comes as 0x82, which
// names "caf‚" in the ANSI code page; shown unconverted, 0xEF and 0x80 of the
// name would read "´" and "Ç" at the console.
TEST_F(console, typedwordandshownnamesfollowthecodepages)
{
    const std::string cafe = "caf\xE9";
    const std::string naive = "na\xEFve\x80.txt";
    const std::string prompt = "input filename (without .meg): ";
    struct streamcase {
        const char *what;
        bool typed;  // standard input is the console, else a file holding the ANSI bytes
        bool shown;  // standard output is the console, else a file
        std::string said;  // on the screen in UTF-8, or in the file as bytes
    } cases[] = {
        {"both streams at the console", true, true,
         prompt + u8"caf\u00E9\nnumber of files: 1\nextracting: na\u00EFve?.txt\n"},
        {"input from the console, output to a file", true, false,
         prompt + "number of files: 1\nextracting: " + naive + "\n"},
        {"input from a file, output to the console", false, true,
         prompt + u8"number of files: 1\nextracting: na\u00EFve?.txt\n"},
    };
    for (const auto &c : cases) {
        scratchdir dir, streams;
        putfile(dir / (cafe + ".meg"), megbytes({{7, naive, "body"}}));
        fs::path typedfile = streams / "in", saidfile = streams / "out";
        HANDLE in = input, out = screen;
        if (c.typed) {
            type(input, L"caf\u00E9\r\r");  // the word, then a key for the closing pause
        } else {
            putfile(typedfile, cafe + "\n");
            in = openhandle(typedfile, false);
        }
        if (!c.shown)
            out = openhandle(saidfile, true);
        EXPECT_EQ(launchwith(toolpath("arcunpack"), dir.path, in, out), 0) << c.what;
        if (!c.typed)
            CloseHandle(in);
        if (!c.shown)
            CloseHandle(out);
        EXPECT_EQ(beforepause(c.shown ? screentext(screen) : getfile(saidfile)), c.said) << c.what;
        // Names on disk and in the list file keep their ANSI bytes.
        EXPECT_EQ(listdir(dir.path), cafe + "\n" + cafe + ".meg\n") << c.what;
        EXPECT_EQ(getfile(dir / cafe / "!!!LIST!!!.TXT"), "1\r\n7 " + naive + "\r\n") << c.what;
        EXPECT_EQ(getfile(dir / cafe / naive), "body") << c.what;
        // The next case starts on an empty screen.
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(screen, &info);
        DWORD cleared = 0;
        FillConsoleOutputCharacterW(screen, L' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y), COORD{0, 0},
                                    &cleared);
        SetConsoleCursorPosition(screen, COORD{0, 0});
        FlushConsoleInputBuffer(input);
    }
}

// The console gives the typed word as UTF-16, so a word of characters the
// ANSI code page lacks opens the files of that name (read as bytes in the
// console's code page 850, it would be "???").
TEST_F(console, awordoutsidetheansicodepageopensitsfiles)
{
    scratchdir dir;
    putfile(dir.path / L"Мир.meg", megbytes({{1, "x", "body"}}));
    type(input, L"Мир\r\r");
    EXPECT_EQ(launchwith(toolpath("arcunpack"), dir.path, input, screen), 0);
    EXPECT_EQ(beforepause(screentext(screen)), u8"input filename (without .meg): Мир\nnumber of files: 1\nextracting: x\n");
    EXPECT_EQ(getfile(dir.path / L"Мир" / "x"), "body");
}

// megtool's listing and its diagnostics at the console are shown in its code
// page as the tools' lines are: the euro sign, which 850 lacks, as '?', not
// dropped, and 0xEF of the ANSI name as the console's own ï.
TEST_F(console, megtoolslinesfollowthecodepage)
{
    scratchdir dir;
    putfile(dir / "e.meg", megbytes({{7, "\x80uro na\xEFve", "body"}}));
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list", "e.meg"},
                                                 std::vector<std::string>{"cat", "e.meg", "\x80"}}) {
        startedtool started = startwith(toolpath("megtool"), dir.path, nullptr, screen, args);
        EXPECT_EQ(waittool(started), args[0] == "list" ? 0 : 1);  // cat of a missing name: 1
    }
    std::string onscreen = screentext(screen);
    EXPECT_NE(onscreen.find(u8"?uro na\u00EFve\n"), std::string::npos) << onscreen;
    EXPECT_NE(onscreen.find(u8"megtool: e.meg holds no entry \"?\"\n"), std::string::npos) << onscreen;
}

// The closing pause waits at the console for one key: key releases, a lone
// Shift, Ctrl, Alt or Caps Lock, the mouse, focus and a resized window are no
// key and are read past. The first other key ends it, with nothing echoed and
// the line ended; what is typed after it is left for whoever reads next.
TEST_F(console, theclosingpausetakesonewholekey)
{
    auto key = [](bool down, WORD code, wchar_t c, DWORD state = 0) {
        INPUT_RECORD event{};
        event.EventType = KEY_EVENT;
        event.Event.KeyEvent.bKeyDown = down;
        event.Event.KeyEvent.wRepeatCount = 1;
        event.Event.KeyEvent.wVirtualKeyCode = code;
        event.Event.KeyEvent.uChar.UnicodeChar = c;
        event.Event.KeyEvent.dwControlKeyState = state;
        return event;
    };
    std::vector<INPUT_RECORD> nokey = {
        key(true, VK_SHIFT, 0, SHIFT_PRESSED), key(false, VK_SHIFT, 0),
        key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), key(true, VK_MENU, 0, LEFT_ALT_PRESSED),
        key(true, VK_CAPITAL, 0, CAPSLOCK_ON), key(false, 'Q', L'q'),
    };
    INPUT_RECORD other{};
    other.EventType = MOUSE_EVENT;
    other.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
    nokey.push_back(other);
    other = INPUT_RECORD{};
    other.EventType = FOCUS_EVENT;
    other.Event.FocusEvent.bSetFocus = TRUE;
    nokey.push_back(other);
    other = INPUT_RECORD{};
    other.EventType = WINDOW_BUFFER_SIZE_EVENT;
    other.Event.WindowBufferSizeEvent.dwSize = COORD{80, 25};
    nokey.push_back(other);

    scratchdir dir;
    putfile(dir / "p.meg", megbytes({{1, "x", "body"}}));
    type(input, L"p\r");
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input, nokey.data(), static_cast<DWORD>(nokey.size()), &written));
    ASSERT_EQ(written, nokey.size());
    startedtool started = startwith(toolpath("arcunpack"), dir.path, input, screen);
    ASSERT_NE(started.process, nullptr);
    HANDLE process = started.process;
    const std::string pause = "Press any key to continue . . .";
    for (int wait = 0; wait < 600 && screentext(screen).find(pause) == std::string::npos; ++wait)
        Sleep(50);
    EXPECT_NE(screentext(screen).find(pause), std::string::npos) << screentext(screen);
    EXPECT_EQ(WaitForSingleObject(process, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the pause took no key";
    DWORD left = 99;
    EXPECT_TRUE(GetNumberOfConsoleInputEvents(input, &left));
    EXPECT_EQ(left, 0u) << "the pause did not read past what is no key";

    type(input, L"kz");
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the pause did not end on a key";
        TerminateProcess(process, 1);
    }
    EXPECT_EQ(waittool(started), 0);
    EXPECT_EQ(screentext(screen), "input filename (without .meg): p\nnumber of files: 1\nextracting: x\n" + pause + "\n\n");
    std::vector<INPUT_RECORD> rest(8);
    DWORD got = 0;
    EXPECT_TRUE(PeekConsoleInputW(input, rest.data(), static_cast<DWORD>(rest.size()), &got));
    ASSERT_EQ(got, 3u) << "the release of k and both events of z";
    EXPECT_TRUE(rest[0].EventType == KEY_EVENT && !rest[0].Event.KeyEvent.bKeyDown &&
                rest[0].Event.KeyEvent.uChar.UnicodeChar == L'k');
    EXPECT_TRUE(rest[1].EventType == KEY_EVENT && rest[1].Event.KeyEvent.bKeyDown &&
                rest[1].Event.KeyEvent.uChar.UnicodeChar == L'z');
    EXPECT_EQ(getfile(dir / "p" / "x"), "body");
}

}  // namespace
