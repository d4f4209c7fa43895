#include "archive/bodyfile.h"

#include "archive/megformat.h"
#include "common/copybytes.h"
#include "common/messages.h"

bool appendbodyfile(FILE *archive, const std::string &path, const std::string &archivepath, std::uint64_t start,
                    writebackcount &handing, std::uint64_t &size, report &out)
{
    std::uint64_t filesize = 0;
    fileptr file = openinput(path, filesize, out);
    if (!file)
        return false;
    entryprogress(out, writing(path));
    if (start > fieldmax) {
        failed(out, startspassed(archivepath));
        return false;
    }
    if (filesize > fieldmax) {
        failed(out, entrytoolarge(path));
        return false;
    }
    // copybytes reads whole blocks: a stream buffer would only cost a look
    // at the file to size it. One byte past the field's limit is enough to
    // know that a file which grew is too large.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    size = copybytes(file.get(), archive, fieldmax + 1, &handing);
    if (std::ferror(file.get())) {
        failed(out, cannotread(path));
        return false;
    }
    if (size > fieldmax) {
        failed(out, entrytoolarge(path));
        return false;
    }
    // A write that fails shows here, at the body that met it or within a
    // block of it: the archive goes out a block at a time, not a call per
    // entry.
    if (std::ferror(archive)) {
        failed(out, cannotwrite(archivepath));
        return false;
    }
    return true;
}
