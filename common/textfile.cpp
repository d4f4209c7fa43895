#include "textfile.h"

#include "console.h"

namespace {

constexpr std::size_t scanblock = 64 * 1024;

int peek(textscan &scan)
{
    if (scan.at == scan.filled) {
        scan.filled = std::fread(scan.buffer.data(), 1, scan.buffer.size(), scan.stream);
        scan.at = 0;
        if (scan.filled == 0)
            return EOF;
    }
    return static_cast<unsigned char>(scan.buffer[scan.at]);
}

void advance(textscan &scan)
{
    if (scan.buffer[scan.at++] == '\n')
        ++scan.line;
}

// False at the end of the stream.
bool skipwhite(textscan &scan)
{
    int c;
    while ((c = peek(scan)) != EOF && iswhite(c))
        advance(scan);
    return c != EOF;
}

}  // namespace

textscan opentextscan(FILE *stream)
{
    textscan scan;
    scan.stream = stream;
    scan.buffer.resize(scanblock);
    return scan;
}

scanned scannumber(textscan &scan, std::uint32_t &number)
{
    if (!skipwhite(scan))
        return scanned::end;
    int c = peek(scan);
    if (c < '0' || c > '9')
        return scanned::nonumber;
    std::uint64_t value = 0;
    bool toolarge = false;
    for (; c >= '0' && c <= '9'; c = peek(scan)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX) {
            toolarge = true;
            value = UINT32_MAX;
        }
        advance(scan);
    }
    number = static_cast<std::uint32_t>(value);
    return toolarge ? scanned::toolarge : scanned::ok;
}

bool scanword(textscan &scan, std::string &word)
{
    word.clear();
    if (!skipwhite(scan))
        return false;
    int c;
    while ((c = peek(scan)) != EOF && !iswhite(c)) {
        word += static_cast<char>(c);
        advance(scan);
    }
    return true;
}

bool scanrestofline(textscan &scan, std::string &text)
{
    text.clear();
    if (!skipwhite(scan))
        return false;
    int c;
    while ((c = peek(scan)) != EOF && c != '\n') {
        text += static_cast<char>(c);
        advance(scan);
    }
    if (c == '\n') {
        advance(scan);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    return true;
}

bool scanfailed(const textscan &scan) { return std::ferror(scan.stream) != 0; }

void writeline(FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputs("\r\n", stream);
}
