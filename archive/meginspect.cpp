#include "meginspect.h"

#include "copybytes.h"
#include "megformat.h"
#include "messages.h"

fileptr openarchive(const std::string &archivepath, bool saycount, megindex &index, report &out)
{
    std::uint64_t archivesize = 0;
    fileptr archive = openinput(archivepath, archivesize, out);
    if (!archive)
        return nullptr;
    std::uint32_t count = 0;
    std::string problem = readmegheader(archive.get(), archivepath, archivesize, count);
    if (problem.empty()) {
        if (saycount)
            progress(out, "number of files: " + std::to_string(count));
        problem = readmegtables(archive.get(), archivepath, archivesize, count, index);
    }
    if (!problem.empty()) {
        failed(out, problem);
        return nullptr;
    }
    return archive;
}

bool nextrecord(megrecords &records, const megindex &index, megrecord &record, const std::string &archivepath,
                report &out)
{
    if (nextmegrecord(records, index, record))
        return true;
    failed(out, cannotread(archivepath));
    return false;
}

outcome listarchive(const std::string &archivepath, bool withstarts, void (*line)(const std::string &text),
                    report &out)
{
    megindex index;
    fileptr archive = openarchive(archivepath, false, index, out);
    if (!archive)
        return out.result;
    megrecords records = readmegrecords(archive.get(), index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return out.result;
        std::string text = std::to_string(i) + '\t' + std::to_string(record.tag) + '\t' + std::to_string(record.size);
        if (withstarts)
            text += '\t' + std::to_string(record.start);
        line(text + '\t' + printable(flatnameat(index, record.nameindex)));
    }
    return out.result;
}

outcome checkarchive(const std::string &archivepath, report &out)
{
    megindex index;
    fileptr archive = openarchive(archivepath, false, index, out);
    if (!archive)
        return out.result;
    megrecords records = readmegrecords(archive.get(), index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return out.result;
        std::string flatname(flatnameat(index, record.nameindex));
        if (const char *refusal = flatnameproblem(flatname))
            refused(out, refusedentry(out, i, flatname, archivepath, refusal));
        // The bodies are read as the extractor reads them, so a file that
        // cannot be read to its end fails here too.
        if (copybytes(archive.get(), nullptr, record.size) != record.size || std::ferror(archive.get())) {
            failed(out, cannotread(archivepath));
            return out.result;
        }
    }
    return out.result;
}

outcome catentry(const std::string &archivepath, const std::string &name, FILE *to, const std::string &toname,
                 report &out)
{
    megindex index;
    fileptr archive = openarchive(archivepath, false, index, out);
    if (!archive)
        return out.result;
    // The bodies lie back to back in record order; the layout check made sure
    // each lies inside the file, so the one wanted is reached by one seek.
    std::string flatname = flatform(name);
    bool found = false;
    std::uint64_t at = index.bodies, body = 0, size = 0;
    megrecords records = readmegrecords(archive.get(), index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return out.result;
        if (flatnameat(index, record.nameindex) == flatname) {
            found = true;
            body = at;
            size = record.size;
        }
        at += record.size;
    }
    if (!found) {
        failed(out, missingentry(archivepath, name));
        return out.result;
    }
    if (!streamseek(archive.get(), body)) {
        failed(out, cannotread(archivepath));
        return out.result;
    }
    // The copy stops at a write that fails, short of size: that is told first.
    std::uint64_t copied = copybytes(archive.get(), to, size);
    bool readall = copied == size && !std::ferror(archive.get());
    if (std::ferror(to) || (readall && std::fflush(to) != 0))
        failed(out, cannotwrite(toname));
    else if (!readall)
        failed(out, cannotread(archivepath));
    return out.result;
}
