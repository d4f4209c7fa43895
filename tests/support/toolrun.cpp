#include "tests/support/toolrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
// A narrow name in a test means what it means to the programs: bytes in the
// ANSI code page, through which fopen names files. std::filesystem turns
// narrow names into wide ones with the C library's locale, which is "C"
// (bytes taken as Latin-1) until it is set.
[[maybe_unused]] static const bool ansinames = std::setlocale(LC_CTYPE, "") != nullptr;
#endif

namespace {

// A fresh name in the temporary directory; the stamp keeps test programs
// that run at the same time apart.
fs::path tempfile(const char *kind)
{
    static std::atomic<unsigned> made{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return fs::temp_directory_path() / ("megtools-" + std::string(kind) + "-" + std::to_string(stamp) + "-" +
                                        std::to_string(made++));
}

}  // namespace

scratchdir::scratchdir()
{
    path = tempfile("dir");
    fs::create_directories(path);
}

scratchdir::~scratchdir()
{
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

void putfile(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

fileptr bytestream(const std::string &bytes)
{
    // The C runtime on Windows names its temporary files by a counter of its
    // own, so one test program may pick a name another has just taken: a
    // few more tries.
    fileptr stream;
    for (int tries = 0; !stream && tries < 20; ++tries)
        stream.reset(std::tmpfile());
    EXPECT_TRUE(stream);
    if (!stream)
        return stream;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream.get()), bytes.size());
    std::rewind(stream.get());
    return stream;
}

std::string getfile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

fs::path tooldir()
{
#ifdef _WIN32
    // The programs are built beside the test program. The build tree's own
    // path is a Linux one when the tests run under Wine, so ask Windows.
    std::wstring self(MAX_PATH, L'\0');
    DWORD got;
    while ((got = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    self.resize(got);
    return fs::path(self).parent_path();
#else
    return fs::path(MEGTOOLS_TOOLDIR);
#endif
}

// A file name as the bytes the programs use for it.
std::string narrowname(const fs::path &name)
{
#ifdef _WIN32
    // The programs name files through the ANSI code page (fopen, _mkdir);
    // path::string() would give UTF-8.
    return narrowtext(name.native(), CP_ACP);
#else
    return name.string();
#endif
}

#ifdef _WIN32
// A narrow argument as the ANSI code page reads it.
std::wstring widearg(const std::string &narrow)
{
    std::wstring arg;
    if (!narrow.empty()) {
        int size = static_cast<int>(narrow.size());
        int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
        arg.resize(static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, &arg[0], length);
    }
    return arg;
}

std::vector<std::wstring> wideargs(const std::vector<std::string> &args)
{
    std::vector<std::wstring> wide;
    for (const std::string &arg : args)
        wide.push_back(widearg(arg));
    return wide;
}

// One argument as the C runtime's command line parser reads it back: in
// quotes, with the backslashes before a quote doubled.
std::wstring quotedarg(const std::wstring &arg)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE openstream(const fs::path &path, bool write)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherited,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int startandwait(const fs::path &program, const std::vector<std::wstring> &args, const fs::path &dir, HANDLE input,
                 HANDLE output, HANDLE error);

// Standard error goes to err, or with standard output to out when err is
// empty.
int launch(const fs::path &program, const std::vector<std::wstring> &args, const fs::path &dir, const fs::path &in,
           const fs::path &out, const fs::path &err)
{
    HANDLE streams[3] = {openstream(in, false), openstream(out, true),
                         err.empty() ? INVALID_HANDLE_VALUE : openstream(err, true)};
    auto closestreams = [&] {
        for (HANDLE stream : streams)
            if (stream != INVALID_HANDLE_VALUE)
                CloseHandle(stream);
    };
    if (streams[0] == INVALID_HANDLE_VALUE || streams[1] == INVALID_HANDLE_VALUE ||
        (!err.empty() && streams[2] == INVALID_HANDLE_VALUE)) {
        ADD_FAILURE() << "cannot open the standard streams for " << narrowname(program);
        closestreams();
        return -1;
    }
    int status = startandwait(program, args, dir, streams[0], streams[1], err.empty() ? streams[1] : streams[2]);
    closestreams();
    return status;
}

// Starts the program straight, without cmd: one process less under Wine, and
// a failed start says why.
bool startprocess(const fs::path &program, const std::vector<std::wstring> &args, const fs::path &dir, HANDLE input,
                  HANDLE output, HANDLE error, DWORD flags, PROCESS_INFORMATION &process)
{
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = error;
    std::wstring commandline = L"\"" + program.native() + L"\"";
    for (const std::wstring &arg : args)
        commandline += L" " + quotedarg(arg);
    // A start that fails never ran the program, so it proves nothing about
    // it; under a loaded Wine it has been seen to fail once and then work.
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), &commandline[0], nullptr, nullptr, TRUE, flags, nullptr,
                                 dir.c_str(), &start, &process);
        if (!started) {
            std::fprintf(stderr, "starting %s failed (attempt %d, error %lu)\n", narrowname(program).c_str(),
                         attempt, static_cast<unsigned long>(GetLastError()));
            Sleep(1000);
        }
    }
    if (!started)
        ADD_FAILURE() << "cannot start " << narrowname(program);
    return started;
}

int startandwait(const fs::path &program, const std::vector<std::wstring> &args, const fs::path &dir, HANDLE input,
                 HANDLE output, HANDLE error)
{
    PROCESS_INFORMATION process{};
    if (!startprocess(program, args, dir, input, output, error, 0, process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}
#else
// One word for the shell, taken as it is.
std::string quoted(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the program through the shell in dir. Standard error goes to err, or
// with standard output to out when err is empty. Gives the exit status.
int launch(const fs::path &program, const std::vector<std::string> &args, const fs::path &dir, const fs::path &in,
           const fs::path &out, const fs::path &err)
{
    std::string command = "cd " + quoted(dir.string()) + " && " + quoted(program.string());
    for (const std::string &arg : args)
        command += " " + quoted(arg);
    command += " < " + quoted(in.string()) + " > " + quoted(out.string()) +
               (err.empty() ? std::string(" 2>&1") : " 2> " + quoted(err.string()));
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

fs::path toolpath(const std::string &tool) { return tooldir() / (tool + MEGTOOLS_EXESUFFIX); }

#ifdef _WIN32
std::string narrowtext(const std::wstring &wide, unsigned codepage)
{
    if (wide.empty())
        return std::string();
    int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(codepage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codepage, 0, wide.data(), size, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

int launchwith(const fs::path &program, const fs::path &dir, void *input, void *output)
{
    return startandwait(program, std::vector<std::wstring>(), dir, input, output, output);
}
#endif

std::string runtool(const std::string &tool, const fs::path &dir, const std::string &input,
                    const std::vector<std::string> &args)
{
    fs::path in = tempfile("in");
    fs::path out = tempfile("out");
    putfile(in, input);
#ifdef _WIN32
    int status = launch(toolpath(tool), wideargs(args), dir, in, out, fs::path());
#else
    int status = launch(toolpath(tool), args, dir, in, out, fs::path());
#endif
    std::string said = getfile(out);
    fs::remove(in);
    fs::remove(out);
    EXPECT_EQ(status, 0) << tool << " exited with status " << status;

    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    // The last line, whole and ended: with input that is no console the
    // pause waits for nothing, and nothing follows it.
    const std::string pause = "Press any key to continue . . . \n";
    bool paused = said.size() >= pause.size() && said.compare(said.size() - pause.size(), pause.size(), pause) == 0;
    EXPECT_TRUE(paused) << tool << " did not end with the closing pause:\n" << said;
    if (paused)
        said.erase(said.size() - pause.size());
    return said;
}

namespace {

template <typename argument>
toolresult runmegtoolwith(const fs::path &dir, const std::vector<argument> &args, const std::string &input)
{
    fs::path in = tempfile("in");
    fs::path out = tempfile("out");
    fs::path err = tempfile("err");
    putfile(in, input);
    toolresult result;
    result.status = launch(toolpath("megtool"), args, dir, in, out, err);
    result.out = getfile(out);
    result.err = getfile(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return result;
}

}  // namespace

toolresult runmegtool(const fs::path &dir, const std::vector<std::string> &args, const std::string &input)
{
#ifdef _WIN32
    return runmegtoolwith(dir, wideargs(args), input);
#else
    return runmegtoolwith(dir, args, input);
#endif
}

toolresult runmegtoollf(const fs::path &dir, const std::vector<std::string> &args)
{
    toolresult result = runmegtool(dir, args);
#ifdef _WIN32
    for (std::string *text : {&result.out, &result.err})
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
#endif
    return result;
}

#ifdef _WIN32
toolresult runmegtoolwide(const fs::path &dir, const std::vector<std::wstring> &args)
{
    return runmegtoolwith(dir, args, std::string());
}
#endif

#ifdef _WIN32
startedtool starttool(const std::string &tool, const fs::path &dir, const std::string &input, bool ownconsole,
                      const std::vector<std::string> &args)
{
    startedtool started;
    fs::path in = tempfile("in");
    putfile(in, input);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inputfile = CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE readend = nullptr, writeend = nullptr;
    if (inputfile == INVALID_HANDLE_VALUE || !CreatePipe(&readend, &writeend, &inherited, 0)) {
        ADD_FAILURE() << "cannot make the standard streams for " << tool;
        return started;
    }
    SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process{};
    bool made = startprocess(toolpath(tool), wideargs(args), dir, inputfile, writeend, writeend,
                             ownconsole ? CREATE_NEW_CONSOLE : 0, process);
    CloseHandle(inputfile);
    CloseHandle(writeend);
    fs::remove(in);
    if (!made) {
        CloseHandle(readend);
        return started;
    }
    CloseHandle(process.hThread);
    started.process = process.hProcess;
    started.output = readend;
    started.id = process.dwProcessId;
    return started;
}

startedtool startwith(const fs::path &program, const fs::path &dir, void *input, void *output,
                      const std::vector<std::string> &args, void *error)
{
    startedtool started;
    PROCESS_INFORMATION process{};
    if (!startprocess(program, wideargs(args), dir, input, output, error ? error : output, 0, process))
        return started;
    CloseHandle(process.hThread);
    started.process = process.hProcess;
    started.id = process.dwProcessId;
    return started;
}

void closeoutput(startedtool &started)
{
    if (started.output)
        CloseHandle(started.output);
    started.output = nullptr;
}

int waittool(startedtool &started)
{
    if (!started.process)
        return -1;
    WaitForSingleObject(started.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.process, &code);
    CloseHandle(started.process);
    started.process = nullptr;
    closeoutput(started);
    return static_cast<int>(code);
}
#else
std::vector<char *> toolargv(const std::string &tool, const std::vector<std::string> &args,
                             std::vector<std::string> &words)
{
    words = {toolpath(tool).string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return argv;
}

void resetforstart()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit nocore = {0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
}

startedtool starttool(const std::string &tool, const fs::path &dir, const std::string &input, bool,
                      const std::vector<std::string> &args)
{
    startedtool started;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "cannot make the standard streams for " << tool;
        return started;
    }
    // The input is a word or two: the pipe holds it until the program reads.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "cannot give " << tool << " its input";
    close(in[1]);
    std::vector<std::string> words;
    std::vector<char *> argv = toolargv(tool, args, words);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        resetforstart();
        if (chdir(dir.c_str()) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0)
            _exit(126);
        close(in[0]);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << tool;
        close(out[0]);
        return started;
    }
    started.pid = child;
    started.output = out[0];
    return started;
}

void closeoutput(startedtool &started)
{
    if (started.output >= 0)
        close(started.output);
    started.output = -1;
}

int waittool(startedtool &started)
{
    if (started.pid < 0)
        return -1;
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    started.pid = -1;
    closeoutput(started);
    return status;
}

namespace {

// A variable of the environment set for the programs started while it
// lasts; the test program itself was started long before.
struct setvariable {
    const char *name;
    const char *before;
    std::string kept;
    setvariable(const char *variable, const std::string &value) : name(variable), before(std::getenv(variable))
    {
        if (before)
            kept = before;
        setenv(name, value.c_str(), 1);
    }
    ~setvariable()
    {
        if (before)
            setenv(name, kept.c_str(), 1);
        else
            unsetenv(name);
    }
};

}  // namespace

startedtool startholding(const std::string &library, const std::string &hold, const std::string &tool,
                         const fs::path &dir, const std::string &input, const std::vector<std::string> &args)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    setvariable preload("LD_PRELOAD", library), holding("TOOLHOLD", hold),
        sanitizers("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    return starttool(tool, dir, input, false, args);
}
#endif

std::string listdir(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(dir))
        names.push_back(narrowname(item.path().filename()));
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto &name : names)
        listing += name + "\n";
    return listing;
}
