// megtool's commands: each runs the work of one of the console tools, or one
// of the read-only looks at an archive or table, on the paths it is given.
#pragma once

#include <string>

#include "megtool/commandline.h"
#include "common/report.h"

struct command {
    commandshape shape;
    outcome (*run)(const commandline &line, report &out);
};

// nullptr when there is no command of that name.
const command *findcommand(const std::string &name);

// One line per command: its usage and what it does.
std::string commandlist();

// What every command's --help ends with: the common options (with -v where
// the command says what it tells, verbose) and the exit status.
std::string commonhelp(const char *verbose);
