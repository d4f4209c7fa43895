// Files that are not yet, or never will be, the file a tool makes:
// temporary files beside their target, which replace it once whole and are
// removed if the tool is interrupted, new files made likewise, the copy of
// standard input, and unnamed scratch files.
#pragma once

#include <functional>
#include <string>

#include "common/files.h"

// Creates a new file for binary writing where nothing is yet, never through
// a link; nullptr when anything is at path or it cannot be made. Until
// forgettemp, it is removed if the process is interrupted, as a temporary
// file is: a body cut short never stays under its name.
fileptr createnew(const std::string &path);

// Creates a new file beside target (same directory) that no one else uses,
// opened for binary writing; its path goes to temppath. With keepmode it
// gets the permission bits of an existing target, else those a new file
// gets. Its name is the target's name, cut where it would pass the namemax
// bytes a name may have, and ".unfinished-" with six characters of its own,
// so a file left by a killed process tells what it was. Until forgettemp,
// it is removed if the process is interrupted (one temporary file at a
// time).
fileptr createtemp(const std::string &target, std::string &temppath, bool keepmode);

// The name pattern createtemp fills in: its last six characters are
// "XXXXXX", for the part that makes it unique.
std::string temppattern(const std::string &target);

// The temporary file at temppath was renamed or removed: an interruption no
// longer removes it.
void forgettemp(const std::string &temppath);

// Puts temp in the place of target, replacing an existing target; with
// durable, the change itself is on the disk when it returns. What is
// replaced is the name: a link at target is replaced, not written through.
bool replacefile(const std::string &temp, const std::string &target, bool durable);

// Makes standard input a file that "-" opens (openregular) as often as the
// work needs and at any position: a pipe or a terminal is first copied to
// its end into a temporary file, which is gone when the tool ends. False
// when it could not be read or copied whole.
bool holdstandardinput();

// An unnamed temporary file for binary reading and writing, in the system's
// temporary directory, that is gone once closed.
fileptr createscratch();

// Calls found with each name in dir that a temporary file of createtemp's
// for a target named name would have (temppattern); with name empty, every
// such name. Nothing is opened or removed.
void findunfinished(const std::string &dir, const std::string &name,
                    const std::function<void(const std::string &filename)> &found);

// Whether filename is what createtemp would name a temporary file for a
// target named name (any target when name is empty).
bool isunfinishedof(const std::string &filename, const std::string &name);
