#include "archive/megedit.h"

#include <functional>
#include <map>
#include <string_view>

#include "archive/bodyfile.h"
#include "common/copybytes.h"
#include "common/fieldio.h"
#include "archive/megformat.h"
#include "archive/meginspect.h"
#include "archive/megwrite.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/stagedfile.h"

namespace {

constexpr std::size_t nofile = static_cast<std::size_t>(-1);

// What becomes of one record of the old archive; a record with none is
// copied as it is.
struct change {
    bool removed = false;
    std::string name;           // its new flat name; empty: it keeps its own
    std::size_t file = nofile;  // the file whose bytes become its body
    const std::uint32_t *tag = nullptr;
};

// An entry added after the old ones.
struct appended {
    std::string name;
    std::size_t file = nofile;
    std::uint32_t tag = 0;
};

struct editplan {
    std::map<std::uint32_t, change> changes;  // by the record's position
    std::vector<appended> added;
    std::uint32_t removed = 0;
};

// A name with every ASCII letter in upper case: the names Windows takes
// for one file have one such form.
std::string folded(std::string_view name)
{
    std::string upper(name);
    // Not the second byte of a double-byte character: ア (83 41) and ヂ
    // (83 61) are two files.
    const leadbytes *lead = ansileadbytes();
    for (std::size_t at = 0; at < upper.size(); at += charsize(lead, upper, at))
        if (charsize(lead, upper, at) == 1)
            upper[at] = asciiupper(upper[at]);
    return upper;
}

// Opens the archive an edit replaces, read and checked as the extractor
// reads it; nullptr when it is missing or damaged, with the failure said.
fileptr openedited(const std::string &archivepath, megindex &index, report &out)
{
    std::size_t inputs = out.inputs.size();
    fileptr archive = openarchive(archivepath, false, index, out);
    // The one input of the run that its output may replace.
    if (archive)
        mayreplaceinputs(out, inputs);
    return archive;
}

// Gives visit each record's position and flat name, in record order; false
// when the records could not be read again, with the failure said.
bool eachname(FILE *archive, const megindex &index, const std::string &archivepath, report &out,
              const std::function<void(std::uint32_t i, std::string_view flatname)> &visit)
{
    megrecords records = readmegrecords(archive, index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return false;
        visit(i, flatnameat(index, record.nameindex));
    }
    return true;
}

// 1. Header and name table, in the new order, and room for the records;
// gives where the record table starts in table. False when the old records
// could not be read again, with the failure said.
bool writeeditnames(FILE *archive, FILE *old, const megindex &index, const editplan &plan, std::uint64_t count,
                    const std::string &archivepath, std::uint64_t &table, report &out)
{
    writelong(archive, static_cast<std::uint32_t>(count));
    writelong(archive, static_cast<std::uint32_t>(count));
    table = headersize;
    auto putname = [&](std::string_view flatname) {
        writeint(archive, static_cast<unsigned>(flatname.size()));
        writename(archive, flatname.data(), static_cast<std::int32_t>(flatname.size()));
        table += namelengthsize + flatname.size();
    };
    bool read = eachname(old, index, archivepath, out, [&](std::uint32_t i, std::string_view flatname) {
        auto c = plan.changes.find(i);
        if (c == plan.changes.end())
            putname(flatname);
        else if (!c->second.removed)
            putname(c->second.name.empty() ? flatname : std::string_view(c->second.name));
    });
    if (!read)
        return false;
    for (const appended &a : plan.added)
        putname(a.name);
    writemegrecordroom(archive, static_cast<std::uint32_t>(count));
    return true;
}

// The bodies of an edit as they go in, and their records: the old ones a run
// of neighbours at a time, which past its first block moves inside the
// system, and the files' in their place.
struct editbodies {
    FILE *old = nullptr;
    recordplacer placer;
    writebackcount handing;
    std::uint64_t runat = 0, runbytes = 0;  // the old bodies held back, not yet copied
    std::uint64_t placed = 0, count = 0;    // the records placed, of count
};

// Copies the run of old bodies held back; false with the failure said.
bool copyrun(editbodies &bodies, const std::string &archivepath, report &out)
{
    if (bodies.runbytes == 0)
        return true;
    FILE *archive = bodies.placer.archive;
    bool copied = streamseek(bodies.old, bodies.runat) &&
                  copybytes(bodies.old, archive, bodies.runbytes, &bodies.handing) == bodies.runbytes &&
                  !std::ferror(bodies.old);
    bodies.runbytes = 0;
    if (!copied)
        failed(out, cannotread(archivepath));
    else if (std::ferror(archive))
        failed(out, cannotwrite(archivepath));
    return copied && !std::ferror(archive);
}

// Whether the next body starts within the start fields' reach; false with
// the failure said.
bool room(const editbodies &bodies, const std::string &archivepath, report &out)
{
    if (bodies.placer.start <= fieldmax)
        return true;
    failed(out, startspassed(archivepath));
    return false;
}

// The file at path as the next body, after the old run held back; gives its
// size. False with the failure said.
bool putfilebody(editbodies &bodies, const std::string &path, const std::string &archivepath, std::uint64_t &size,
                 report &out)
{
    return copyrun(bodies, archivepath, out) && appendbodyfile(bodies.placer.archive, path, archivepath,
                                                               bodies.placer.start, bodies.handing, size, out);
}

// The next record; false with the failure said.
bool placenext(editbodies &bodies, std::uint32_t tag, std::uint64_t size, const std::string &archivepath,
               report &out)
{
    if (placerecord(bodies.placer, tag, size, ++bodies.placed == bodies.count))
        return true;
    failed(out, cannotwrite(archivepath));
    return false;
}

// 2. The bodies: the old records' kept, in record order, then the added
// files'. False at the first failure, said.
bool writeeditbodies(editbodies &bodies, const megindex &index, const editplan &plan,
                     const std::vector<addedfile> &files, const std::string &archivepath, report &out)
{
    megrecords records = readmegrecords(bodies.old, index);
    megrecord record;
    std::uint64_t oldat = index.bodies;  // where the next old body starts
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return false;
        std::uint64_t bodyat = oldat;
        oldat += record.size;
        auto c = plan.changes.find(i);
        const change *what = c == plan.changes.end() ? nullptr : &c->second;
        if (what && what->removed)
            continue;
        if (!room(bodies, archivepath, out))
            return false;
        std::uint32_t tag = what && what->tag ? *what->tag : record.tag;
        std::uint64_t size = record.size;
        if (what && what->file != nofile) {
            if (!putfilebody(bodies, files[what->file].path, archivepath, size, out))
                return false;
        } else if (bodies.runbytes > 0 && bodies.runat + bodies.runbytes == bodyat) {
            bodies.runbytes += size;
        } else {
            if (!copyrun(bodies, archivepath, out))
                return false;
            bodies.runat = bodyat;
            bodies.runbytes = size;
        }
        if (!placenext(bodies, tag, size, archivepath, out))
            return false;
    }
    if (!copyrun(bodies, archivepath, out))
        return false;
    for (const appended &a : plan.added) {
        std::uint64_t size = 0;
        if (!room(bodies, archivepath, out) || !putfilebody(bodies, files[a.file].path, archivepath, size, out) ||
            !placenext(bodies, a.tag, size, archivepath, out))
            return false;
    }
    return true;
}

// Writes the archive that the plan makes of the old one, read through
// oldfile, and puts it in the old one's place.
outcome writeedit(const std::string &archivepath, fileptr &oldfile, const megindex &index, const editplan &plan,
                  const std::vector<addedfile> &files, report &out)
{
    std::uint64_t count = std::uint64_t{index.count} - plan.removed + plan.added.size();
    if (count > fieldmax) {
        failed(out, toomanyentries(archivepath));
        return out.result;
    }
    stagedfile staged(stagedway::seeking);
    if (!beginstaged(staged, archivepath, out))
        return out.result;
    editbodies bodies;
    bodies.old = oldfile.get();
    bodies.count = count;
    bodies.placer.archive = staged.stream.get();
    if (!writeeditnames(bodies.placer.archive, bodies.old, index, plan, count, archivepath, bodies.placer.table, out))
        return out.result;
    bodies.placer.start = bodies.placer.table + recordsize * count;
    if (!writeeditbodies(bodies, index, plan, files, archivepath, out))
        return out.result;

    // 3. Only a whole archive replaces the old one, which is closed first:
    // Windows replaces no file that is open.
    oldfile.reset();
    if (!commitstaged(staged))
        failed(out, cannotwrite(archivepath));
    return out.result;
}

// Every name and file of an addition, looked at before anything is written:
// false with the first refusal said.
bool checkaddedfiles(const std::string &archivepath, const std::vector<addedfile> &files, report &out)
{
    for (const addedfile &file : files) {
        if (const char *why = flatnameproblem(file.flatname)) {
            failed(out, refusedname(archivepath, file.flatname, why));
            return false;
        }
    }
    for (const addedfile &file : files) {
        std::uint64_t size = 0;
        if (!openinput(file.path, size, out))
            return false;
        if (size > fieldmax) {
            failed(out, entrytoolarge(file.path));
            return false;
        }
    }
    return true;
}

outcome addfiles(const std::string &archivepath, const std::vector<addedfile> &files, const std::uint32_t *tag,
            report &out)
{
    megindex index;
    fileptr old = openedited(archivepath, index, out);
    if (!old)
        return out.result;
    if (!checkaddedfiles(archivepath, files, out))
        return out.result;
    // The file that gives each name its body: the last given with it; and
    // the names given by their folded form.
    std::map<std::string, std::size_t, std::less<>> latest;
    std::map<std::string, std::vector<std::string>> byfolded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (latest.count(files[i].flatname) == 0)
            byfolded[folded(files[i].flatname)].push_back(files[i].flatname);
        latest[files[i].flatname] = i;
    }
    // Where each name given lies (its last record), and an entry's name that
    // Windows would take for the same file as a name given.
    std::map<std::string, std::uint32_t, std::less<>> at;
    std::map<std::string, std::string> clashes;
    bool read = eachname(old.get(), index, archivepath, out, [&](std::uint32_t i, std::string_view flatname) {
        if (latest.count(flatname))
            at[std::string(flatname)] = i;
        auto same = byfolded.find(folded(flatname));
        if (same != byfolded.end())
            for (const std::string &name : same->second)
                if (name != flatname)
                    clashes.emplace(name, std::string(flatname));
    });
    if (!read)
        return out.result;
    editplan plan;
    std::map<std::string, std::string> addedfolded;  // each new name by its folded form
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string &name = files[i].flatname;
        auto where = at.find(name);
        if (where != at.end()) {
            change &c = plan.changes[where->second];
            c.file = latest[name];
            c.tag = tag;
            continue;
        }
        // A new entry, in the place where its name is first given.
        if (latest[name] == nofile)
            continue;
        auto clash = clashes.find(name);
        if (clash != clashes.end()) {
            failed(out, caseclash(archivepath, name, clash->second));
            return out.result;
        }
        auto twin = addedfolded.emplace(folded(name), name);
        if (!twin.second) {
            failed(out, caseclash(archivepath, twin.first->second, name));
            return out.result;
        }
        plan.added.push_back({name, latest[name], tag ? *tag : 0});
        latest[name] = nofile;
    }
    return writeedit(archivepath, old, index, plan, files, out);
}

outcome removenames(const std::string &archivepath, const std::vector<std::string> &names, report &out)
{
    megindex index;
    fileptr old = openedited(archivepath, index, out);
    if (!old)
        return out.result;
    std::map<std::string, bool, std::less<>> chosen;  // each flat name, and whether an entry has it
    for (const std::string &name : names)
        chosen.emplace(flatform(name), false);
    editplan plan;
    bool read = eachname(old.get(), index, archivepath, out, [&](std::uint32_t i, std::string_view flatname) {
        auto choice = chosen.find(flatname);
        if (choice == chosen.end())
            return;
        choice->second = true;
        plan.changes[i].removed = true;
        ++plan.removed;
    });
    if (!read)
        return out.result;
    if (plan.removed > 0)
        writeedit(archivepath, old, index, plan, {}, out);
    if (out.result == outcome::failed)
        return out.result;
    // Each missing name once, however often or in whichever form it was given.
    for (const std::string &name : names) {
        if (bool &met = chosen[flatform(name)]; !met) {
            refused(out, missingentry(archivepath, name));
            met = true;
        }
    }
    return out.result;
}

outcome renamename(const std::string &archivepath, const std::string &oldname, const std::string &newname, report &out)
{
    megindex index;
    fileptr old = openedited(archivepath, index, out);
    if (!old)
        return out.result;
    std::string from = flatform(oldname), to = flatform(newname);
    if (const char *why = flatnameproblem(to)) {
        failed(out, refusedname(archivepath, to, why));
        return out.result;
    }
    // The last record of the old name, and every record whose name is the
    // new one or Windows's same file.
    bool found = false;
    std::uint32_t last = 0;
    std::vector<std::pair<std::uint32_t, std::string>> others;
    const std::string upper = folded(to);
    bool read = eachname(old.get(), index, archivepath, out, [&](std::uint32_t i, std::string_view flatname) {
        if (flatname == from) {
            found = true;
            last = i;
        }
        if (flatname.size() == to.size() && folded(flatname) == upper)
            others.emplace_back(i, std::string(flatname));
    });
    if (!read)
        return out.result;
    if (!found) {
        refused(out, missingentry(archivepath, oldname));
        return out.result;
    }
    for (const auto &other : others) {
        if (other.first == last)
            continue;
        failed(out, other.second == to ? nametaken(archivepath, to) : caseclash(archivepath, to, other.second));
        return out.result;
    }
    editplan plan;
    plan.changes[last].name = to;
    return writeedit(archivepath, old, index, plan, {}, out);
}

}  // namespace

outcome addentries(const std::string &archivepath, const std::vector<addedfile> &files, const std::uint32_t *tag,
                   report &out)
{
    return addfiles(archivepath, files, tag, out);
}

outcome removeentries(const std::string &archivepath, const std::vector<std::string> &names, report &out)
{
    return removenames(archivepath, names, out);
}

outcome renameentry(const std::string &archivepath, const std::string &oldname, const std::string &newname,
                    report &out)
{
    return renamename(archivepath, oldname, newname, out);
}
