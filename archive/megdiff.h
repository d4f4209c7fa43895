// Comparing two archives without unpacking them, entry by entry by flat
// name, in the lines of pairing.h. Both are read as the extractor reads
// them; their bodies are compared a block at a time, straight from the two
// files, and never held whole.
#pragma once

#include <functional>
#include <string>

#include "common/report.h"

// Gives line each line of the difference between the archives at first and
// second; with no line, says nothing and stops at the first difference.
// Gives outcome::done when they are the same, outcome::partial when they
// differ, and outcome::failed, with the failure said, when either could not
// be read.
outcome diffarchives(const std::string &first, const std::string &second,
                     const std::function<void(const std::string &)> *line, report &out);
