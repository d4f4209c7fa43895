// A string table as a PO file of gettext and back, every unit of its values
// kept: the work of a front end's PO commands.
#pragma once

#include <string>

#include "common/report.h"

// Writes the string table at tablepath as the PO file at popath. A damaged
// table is reported and the PO file is neither created nor changed; an entry
// PO cannot carry as it is is reported and written with '?' in place of what
// it cannot carry (the outcome is then partial).
outcome dumppo(const std::string &tablepath, const std::string &popath, report &out);

// Builds the string table at tablepath from the PO file at popath; a fuzzy
// translation is taken only when usefuzzy. The table is replaced only by a
// whole one; on any failure it stays as it was.
outcome buildpo(const std::string &popath, const std::string &tablepath, bool usefuzzy, report &out);
