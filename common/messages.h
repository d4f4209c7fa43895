// One wording per situation, shared by every tool, so the same failure reads
// the same whichever tool meets it.
#pragma once

#include <cstdio>
#include <string>

std::string cannotopen(const std::string &path);
std::string cannotread(const std::string &path);
std::string cannotcreate(const std::string &path);
std::string cannotwrite(const std::string &path);
std::string notregular(const std::string &path);

// An output with no write permission, which the tools leave as it is.
std::string readonlytarget(const std::string &path);

// "line L of PATH ", which a problem with that line follows.
std::string lineplace(const std::string &path, unsigned long line);

// A tag that does not fit its 32 bits, worded to follow lineplace().
constexpr const char *tagtoolarge = "holds a tag above 4294967295";

// What went wrong so far while a binary file was read: "" when nothing,
// else a read failure or an early end, worded to follow "damaged ... PATH: ".
std::string streamproblem(FILE *stream);

// A typed base name whose last part names a device, not a file.
std::string devicebase(const std::string &base);

// A name or key as a message can show it on one line: control bytes
// become '?'.
std::string printable(const std::string &text);
