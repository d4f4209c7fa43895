#include "archive/meginspect.h"

#include <functional>

#include "common/copybytes.h"
#include "archive/megformat.h"
#include "common/messages.h"

fileptr openarchive(const std::string &archivepath, bool saycount, megindex &index, report &out, bool instep)
{
    std::uint64_t archivesize = 0;
    fileptr archive = openinput(archivepath, archivesize, out);
    if (!archive)
        return nullptr;
    std::uint32_t count = 0;
    problem found = readmegheader(archive.get(), archivesize, count);
    if (!found) {
        if (saycount)
            progress(out, "number of files: " + std::to_string(count));
        found = instep ? readmegtablesinstep(archive.get(), archivesize, count, index)
                       : readmegtables(archive.get(), archivesize, count, index);
    }
    if (found) {
        failed(out, problemline(found, archivepath));
        return nullptr;
    }
    return archive;
}

namespace {

// A record read again, or the archive's failure when it was not.
bool readagain(bool read, const megrecords &records, const std::string &archivepath, report &out)
{
    if (read)
        return true;
    // Short of an error of the system's, the file changed since it was checked.
    failed(out, cannotread(archivepath, std::ferror(records.archive) ? lasterror : 0));
    return false;
}

}  // namespace

bool nextrecord(megrecords &records, const megindex &index, megrecord &record, const std::string &archivepath,
                report &out)
{
    return readagain(nextmegrecord(records, index, record), records, archivepath, out);
}

bool nextentry(megrecords &records, const megindex &index, megrecord &record, std::string_view &flatname,
               const std::string &archivepath, report &out)
{
    return readagain(nextmegentry(records, index, record, flatname), records, archivepath, out);
}

void refuseentry(report &out, const std::string &archivepath, std::uint32_t i, const std::string &flatname,
                 const char *why)
{
    refused(out, problemline(refusedentry(i, flatname, why), archivepath, out.entryfile));
}

namespace {

// Opens the archive and gives each record in turn to visit, with its
// position and the stream, which visit leaves at the next body; visit gives
// false to stop, having said why. The archive, left open after the last
// record; nullptr when it could not be opened or read, or visit stopped.
fileptr walkrecords(const std::string &archivepath, megindex &index, report &out,
                    const std::function<bool(std::uint32_t i, const megrecord &record, FILE *archive)> &visit)
{
    fileptr archive = openarchive(archivepath, false, index, out);
    if (!archive)
        return nullptr;
    megrecords records = readmegrecords(archive.get(), index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i)
        if (!nextrecord(records, index, record, archivepath, out) || !visit(i, record, archive.get()))
            return nullptr;
    return archive;
}

}  // namespace

outcome listarchive(const std::string &archivepath, const std::function<void(const listedrecord &)> &visit,
                    report &out)
{
    megindex index;
    walkrecords(archivepath, index, out, [&](std::uint32_t i, const megrecord &record, FILE *) {
        visit({i, record, flatnameat(index, record.nameindex)});
        return true;
    });
    return out.result;
}

outcome checkarchive(const std::string &archivepath, report &out)
{
    megindex index;
    walkrecords(archivepath, index, out, [&](std::uint32_t i, const megrecord &record, FILE *archive) {
        std::string flatname(flatnameat(index, record.nameindex));
        if (const char *refusal = flatnameproblem(flatname))
            refuseentry(out, archivepath, i, flatname, refusal);
        // The bodies are read as the extractor reads them, so a file that
        // cannot be read to its end fails here too.
        if (copybytes(archive, nullptr, record.size, nullptr) != record.size || std::ferror(archive)) {
            failed(out, cannotread(archivepath, std::ferror(archive) ? lasterror : 0));
            return false;
        }
        return true;
    });
    return out.result;
}

outcome catentry(const std::string &archivepath, const std::string &name, FILE *to, const std::string &toname,
                 report &out)
{
    // The bodies lie back to back in record order; the layout check made sure
    // each lies inside the file, so the one wanted is reached by one seek.
    std::string flatname = flatform(name);
    bool found = false;
    megindex index;
    std::uint64_t at = 0, body = 0, size = 0;  // at: where the record's body starts among the bodies
    fileptr archive = walkrecords(archivepath, index, out, [&](std::uint32_t, const megrecord &record, FILE *) {
        if (flatnameat(index, record.nameindex) == flatname) {
            found = true;
            body = index.bodies + at;
            size = record.size;
        }
        at += record.size;
        return true;
    });
    if (!archive)
        return out.result;
    if (!found) {
        refused(out, missingentry(archivepath, name));  // as unpack's names: nothing to write, nothing broken
        return out.result;
    }
    if (!streamseek(archive.get(), body)) {
        failed(out, cannotread(archivepath));
        return out.result;
    }
    // The copy stops at a write that fails, short of size: that is told first.
    std::uint64_t copied = copybytes(archive.get(), to, size, nullptr);
    bool readall = copied == size && !std::ferror(archive.get());
    if (std::ferror(to) || (readall && std::fflush(to) != 0))
        failed(out, cannotwrite(toname));
    else if (!readall)
        failed(out, cannotread(archivepath, std::ferror(archive.get()) ? lasterror : 0));
    return out.result;
}
