#include "meginspect.h"

#include "copybytes.h"
#include "megformat.h"
#include "messages.h"

fileptr openarchive(const std::string &archivepath, bool saycount, megindex &index, report &out,
                    std::vector<std::uint32_t> *starts)
{
    std::uint64_t archivesize = 0;
    fileptr archive = openinput(archivepath, archivesize, out);
    if (!archive)
        return nullptr;
    std::uint32_t count = 0;
    std::string problem = readmegheader(archive.get(), archivesize, count);
    if (problem.empty()) {
        if (saycount)
            progress(out, "number of files: " + std::to_string(count));
        problem = readmegtables(archive.get(), archivesize, count, index, starts);
    }
    if (!problem.empty()) {
        failed(out, "damaged archive " + printable(archivepath) + ": " + problem);
        return nullptr;
    }
    return archive;
}

outcome listarchive(const std::string &archivepath, bool withstarts, void (*line)(const std::string &text),
                    report &out)
{
    megindex index;
    std::vector<std::uint32_t> starts;
    fileptr archive = openarchive(archivepath, false, index, out, withstarts ? &starts : nullptr);
    if (!archive)
        return out.result;
    for (std::size_t i = 0; i < index.tags.size(); ++i) {
        std::string text = std::to_string(i) + '\t' + std::to_string(index.tags[i]) + '\t' +
                           std::to_string(index.sizes[i]);
        if (withstarts)
            text += '\t' + std::to_string(starts[i]);
        line(text + '\t' + printable(index.flatnames[index.nameindices[i]]));
    }
    return out.result;
}

outcome checkarchive(const std::string &archivepath, report &out)
{
    megindex index;
    fileptr archive = openarchive(archivepath, false, index, out);
    if (!archive)
        return out.result;
    std::uint32_t count = static_cast<std::uint32_t>(index.tags.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &flatname = index.flatnames[index.nameindices[i]];
        if (const char *refusal = flatnameproblem(flatname))
            refused(out, refusedentry(out, i, flatname, archivepath, refusal));
        // The bodies are read as the extractor reads them, so a file that
        // cannot be read to its end fails here too.
        if (copybytes(archive.get(), nullptr, index.sizes[i]) != index.sizes[i] || std::ferror(archive.get())) {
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
    std::uint64_t start = 0;
    if (!streamtell(archive.get(), start)) {
        failed(out, cannotread(archivepath));
        return out.result;
    }
    // The bodies lie back to back in record order; the layout check made sure
    // each lies inside the file, so the one wanted is reached by one seek.
    std::string flatname = flatform(name);
    bool found = false;
    std::uint64_t at = start, body = 0, size = 0;
    for (std::size_t i = 0; i < index.tags.size(); ++i) {
        if (index.flatnames[index.nameindices[i]] == flatname) {
            found = true;
            body = at;
            size = index.sizes[i];
        }
        at += index.sizes[i];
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
