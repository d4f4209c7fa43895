// The output path a command takes when none is given: the input's path with
// its suffix changed, as the console tools form BASE.meg and BASE.txt.
#pragma once

#include <string>

// path without its suffix, the last part's text from its last '.' on (a
// leading '.' starts a name, not a suffix); path itself when it has none.
std::string withoutsuffix(const std::string &path);

// Whether path ends in suffix, in any case.
bool hassuffix(const std::string &path, const char *suffix);

// The directory an archive unpacks into: its path without its suffix.
// False when that leaves no new name (the archive has no suffix).
bool defaultdir(const std::string &archivepath, std::string &dir);

// The archive a directory packs into: dir, without the separators at its
// end, with ".meg". False when dir names no directory of its own ("/", ".").
bool defaultarchive(const std::string &dir, std::string &archivepath);

// The file that input converts into: input with its suffix changed to
// suffix. False when that is input itself.
bool defaultoutput(const std::string &input, const char *suffix, std::string &output);
