#include "strtable/strformat.h"

#include <algorithm>
#include <utility>

namespace {

// Small enough that a piece of units read through the codec stays modest.
constexpr std::uint64_t piecesize = 1u << 24;

}  // namespace

std::string readinpieces(FILE *stream, std::uint64_t n, std::string (*read)(FILE *, std::int32_t))
{
    std::string text;
    while (n > 0) {
        std::uint64_t piece = std::min(n, piecesize);
        std::string part = read(stream, static_cast<std::int32_t>(piece));
        // The usual single piece is taken over, not copied.
        if (text.empty())
            text = std::move(part);
        else
            text += part;
        n -= piece;
    }
    return text;
}
