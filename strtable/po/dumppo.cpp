#include "messages.h"
#include "po.h"
#include "pofile.h"
#include "stagedfile.h"
#include "strinspect.h"
#include "textform.h"

outcome dumppo(const std::string &tablepath, const std::string &popath, report &out)
{
    // 1. The table, read whole with every unit and checked before the PO
    // file is begun.
    unittable table;
    if (!readunittablefile(tablepath, table, out))
        return out.result;

    // 2. The header, then one entry per table entry, into a temporary file
    // beside the PO file.
    stagedfile staged;
    if (!beginstaged(staged, popath, out))
        return out.result;
    powriter po;
    po.stream = staged.stream.get();
    writepoheader(po, tablepath.substr(tablepath.find_last_of("/\\") + 1));
    const tablelayout &layout = table.layout;
    std::string key, value;
    std::size_t keyat = 0, valueat = 0;
    for (std::size_t i = 0; i < layout.tags.size(); ++i) {
        const char *keyproblem = pokeytext(table.keys.data() + keyat, layout.keylengths[i], key);
        const char *valueproblem = povaluetext(table.values.data() + valueat, layout.valuelengths[i], value);
        if (const char *problem = keyproblem ? keyproblem : valueproblem)
            refused(out, uncarriedentry(i, table.keys.substr(keyat, layout.keylengths[i]), popath, problem));
        writepoentry(po, layout.tags[i], key, value);
        keyat += layout.keylengths[i];
        valueat += unitsize * layout.valuelengths[i];
    }

    // 3. Only a whole PO file replaces the old one.
    if (!commitstaged(staged))
        failed(out, cannotwrite(popath));
    return out.result;
}
