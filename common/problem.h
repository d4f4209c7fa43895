// What is wrong with a file, as the code that reads it finds it.
//
// The format code never sees a file's path, nor the report: it gives a
// problem back, and the front end that opened the file words the line with
// the path it knows (problemline, messages.h), so one file holds the
// sentences and the format code can be tested on plain bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class problemkind : unsigned char {
    none,
    damagedarchive,  // "damaged archive PATH: DETAIL"
    damagedtable,    // "damaged string table PATH: DETAIL"
    unreadable,      // "cannot read PATH", with the system's reason for error if it has one
    memory,          // holding it would need bytes (number) more than the machine's memory
    atline,          // a text file's line (number): "line L of PATH DETAIL"
    refusedentry,    // entry number of name is refused: "refused entry I "NAME"[ of PATH]: DETAIL"
    uncarried,       // entry number of key name has no line: "cannot carry entry I "KEY" in PATH: DETAIL"
    wholefile,       // the file as a whole, not one line of it: "PATH DETAIL"
};

struct problem {
    problemkind kind = problemkind::none;
    std::string detail;
    // unreadable: the system's error (systemerror()) taken right after the
    // call that failed; 0 for a file that ended early or changed, which is
    // none of the system's errors.
    int error = 0;
    std::uint64_t number = 0;  // the line, the entry's position, or the bytes needed
    std::string name;          // the entry's flat name or key

    explicit operator bool() const { return kind != problemkind::none; }
};

inline problem makeproblem(problemkind kind, std::string detail = {}, int error = 0, std::uint64_t number = 0,
                           std::string name = {})
{
    problem found;
    found.kind = kind;
    found.detail = std::move(detail);
    found.error = error;
    found.number = number;
    found.name = std::move(name);
    return found;
}
inline problem damagedarchive(std::string detail) { return makeproblem(problemkind::damagedarchive, std::move(detail)); }
inline problem damagedtable(std::string detail) { return makeproblem(problemkind::damagedtable, std::move(detail)); }
inline problem unreadable(int error) { return makeproblem(problemkind::unreadable, {}, error); }
inline problem memoryneeded(std::uint64_t bytes) { return makeproblem(problemkind::memory, {}, 0, bytes); }
inline problem refusedentry(std::uint64_t position, std::string name, std::string detail)
{
    return makeproblem(problemkind::refusedentry, std::move(detail), 0, position, std::move(name));
}
inline problem atline(std::uint64_t line, std::string detail)
{
    return makeproblem(problemkind::atline, std::move(detail), 0, line);
}
inline problem uncarried(std::uint64_t position, std::string key, std::string detail)
{
    return makeproblem(problemkind::uncarried, std::move(detail), 0, position, std::move(key));
}
inline problem wholefile(std::string detail) { return makeproblem(problemkind::wholefile, std::move(detail)); }
