// The system's words for the errors the tests meet, as a tool's line ends
// with them after ": ".
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/files.h"

// The system's own message for each code (Wine has messages of its own).
inline std::string nosuchfile() { return ": " + systemreason(ERROR_FILE_NOT_FOUND); }
inline std::string nosuchpath() { return ": " + systemreason(ERROR_PATH_NOT_FOUND); }
#else
inline std::string nosuchfile() { return ": No such file or directory"; }
inline std::string nosuchpath() { return ": No such file or directory"; }
#endif
