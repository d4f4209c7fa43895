#include "common/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "common/system_posix.h"

namespace {

// What the signal handlers touch, prepared before they can need it: a
// handler may only do what is safe at any point of the program (unlink,
// tcsetattr, sigaction, raise), so it finds the terminal settings ready in
// fixed places (and the temporary file, removepending).
struct termios savedterm;          // the terminal as the pause found it
struct termios pauseterm;          // the terminal as the pause set it
volatile sig_atomic_t termchanged = 0;

// SIGPIPE ends a tool only where ignoreclosedoutput was not called (megtool,
// like other filters).
const int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace

signalsheld::signalsheld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int sig : interrupts)
        sigaddset(&held, sig);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &before);
}

signalsheld::~signalsheld() { sigprocmask(SIG_SETMASK, &before, nullptr); }

namespace {

void sethandler(int sig, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : interrupts)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void oninterrupt(int sig)
{
    if (!removepending(sig))
        return;
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    // The process ends as the signal would have ended it: the default action
    // comes once this handler returns and the signal is let through again.
    sethandler(sig, SIG_DFL);
    raise(sig);
}

// Ctrl+Z in the pause: the terminal as the user had it while the tool is
// stopped, and the pause's own settings again once it goes on. The stop
// happens inside the handler, so the settings come back even where the
// system drops the stop (a process group that no shell controls).
void onstop(int)
{
    int saved = errno;
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    sethandler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sethandler(SIGTSTP, onstop);
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
    errno = saved;
}

// Continued after a stop that did not pass through onstop (SIGSTOP): the
// shell has set the terminal its own way meanwhile.
void oncontinue(int)
{
    int saved = errno;
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
    errno = saved;
}

void setpauseterm(const struct termios &mode)
{
    signalsheld held;
    pauseterm = mode;
    termchanged = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
}

void restoreterm()
{
    signalsheld held;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    termchanged = 0;
}

}  // namespace

// Terminals and files alike take the bytes as they are.
bool readconsoleword(std::string &) { return false; }

bool writeconsoleline(const std::string &, FILE *) { return false; }

void ignoreclosedoutput() { std::signal(SIGPIPE, SIG_IGN); }

void openstandardstreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void catchinterrupts()
{
    // Past a size limit (ulimit -f) a write fails with EFBIG, which the
    // tools report as any failed write, rather than killing the tool
    // midway with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : interrupts) {
        // A signal ignored by whoever started the tool (nohup, a background
        // job of a script) stays ignored.
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sethandler(sig, oninterrupt);
    }
}

void pausekey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // Without a terminal there is nobody to press a key: piped input never hangs.
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedterm) == 0) {
        struct sigaction stopbefore, continuebefore;
        sigaction(SIGTSTP, nullptr, &stopbefore);
        sigaction(SIGCONT, nullptr, &continuebefore);
        if (stopbefore.sa_handler != SIG_IGN)
            sethandler(SIGTSTP, onstop);
        sethandler(SIGCONT, oncontinue);
        struct termios raw = savedterm;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        setpauseterm(raw);
        unsigned char key = 0;
        ssize_t got;
        do
            got = read(STDIN_FILENO, &key, 1);
        while (got < 0 && errno == EINTR);
        // An arrow or function key sends an escape sequence, and a key of a
        // non-ASCII character several bytes, all at once: the rest is read
        // too (what comes within a tenth of a second), so the shell does not
        // get it.
        if (got == 1 && (key == 0x1B || key >= 0xC0)) {
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 1;
            setpauseterm(raw);
            char rest[16];
            for (std::size_t total = 0; total < 64;) {
                ssize_t more = read(STDIN_FILENO, rest, sizeof rest);
                if (more < 0 && errno == EINTR)
                    continue;
                if (more <= 0)
                    break;
                total += static_cast<std::size_t>(more);
            }
        }
        restoreterm();
        sigaction(SIGTSTP, &stopbefore, nullptr);
        sigaction(SIGCONT, &continuebefore, nullptr);
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

bool isterminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

std::uint64_t steadymilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void redrawline(FILE *stream, const std::string &text)
{
    // One write: a line in two pieces could be seen half drawn.
    std::string drawn = "\r" + text + "\x1B[K";
    std::fflush(stream);
    std::fwrite(drawn.data(), 1, drawn.size(), stream);
    std::fflush(stream);
}

