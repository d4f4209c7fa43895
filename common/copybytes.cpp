#include "common/copybytes.h"

#include <algorithm>
#include <vector>

#include "common/files.h"

std::uint64_t copybytes(FILE *in, FILE *out, std::uint64_t limit, writebackcount *handing)
{
    static std::vector<char> buffer(copyblock);
    std::uint64_t copied = 0;
    while (copied < limit) {
        // Past the first whole block, the rest moves without this buffer
        // where the system can move it; the loop then reads on from where
        // that stopped, and meets the end or the failure that stopped it.
        if (out && copied == copyblock)
            copied += movebytes(in, out, limit - copied, handing);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
        if (want == 0)
            break;
        std::size_t got = std::fread(buffer.data(), 1, want, in);
        if (got == 0)
            break;
        copied += got;
        // The failure shows in out's error state.
        if (out && std::fwrite(buffer.data(), 1, got, out) != got)
            break;
        if (handing)
            countwriteback(out, *handing, got);
        // A short read is the end of in or an error: asking again would
        // only cost another read of the file.
        if (got < want)
            break;
    }
    return copied;
}
