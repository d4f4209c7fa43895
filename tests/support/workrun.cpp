/*
 * Runs a work function within a test and gives back its console text. One way points this
 * process's standard output at a temporary file for the call and then puts it back; the other
 * forks, so that the resource limit binds the child alone. Both read the file only after the
 * buffered output has been flushed into it.
 */
#include "tests/support/workrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/toolrun.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::string runwork(workfunction work, const fs::path &dir, const std::string &base)
{
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path saidpath = fs::temp_directory_path() / ("megtools-said-" + std::to_string(stamp));
    FILE *said = std::fopen(saidpath.string().c_str(), "wb");
    if (!said) {
        ADD_FAILURE() << "cannot create " << saidpath;
        return std::string();
    }
    // Standard output's descriptor is pointed at the file for the run, so
    // the work's own writes to stdout land there.
    std::fflush(stdout);
    // Kept to undo the redirection. Without the flush before it, text the test had already
    // buffered would land in the file.
    int saved = dup(fileno(stdout));
    dup2(fileno(said), fileno(stdout));
    fs::path back = fs::current_path();
    fs::current_path(dir);
    work(base);
    fs::current_path(back);
    std::fflush(stdout);
    // Only after the flush, or the work's last lines would go to the real standard output.
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(said);
    std::string text = getfile(saidpath);
    fs::remove(saidpath);
#ifdef _WIN32
    // Standard output is a text stream there: its line breaks are CR LF.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
#endif
    return text;
}

#ifndef _WIN32
std::string runlimited(workfunction work, const fs::path &dir, const std::string &base, int resource,
                       unsigned long long limit)
{
    // fork copies unflushed buffers, so text left in them could be printed by the child as well.
    std::fflush(stdout);
    std::fflush(stderr);
    fs::path saidpath = dir.parent_path() / (dir.filename().string() + "-said");
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit bound = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        // The limit comes last, so that opening the file is not under it. A step that fails exits
        // with 2, which the parent reports as a failure.
        if (!std::freopen(saidpath.c_str(), "wb", stdout) || chdir(dir.c_str()) != 0 ||
            setrlimit(resource, &bound) != 0)
            _exit(2);
        work(base);
        // _exit does not flush stdio, so the captured text would be lost without this.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string said = getfile(saidpath);
    fs::remove(saidpath);
    return said;
}
#endif
