// Writing a PO file: the header, then each entry, a twin of an entry before
// it told apart by a repeat suffix that a table of the messages written
// finds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "strtable/po/pofile.h"
#include "strtable/po/poshared.h"

namespace {

// The bytes putescaped writes as an escape: a backslash, a quote, and the
// controls \a to \r, which lie together.
bool needsescape(char c) { return c == '\\' || c == '"' || (c >= '\a' && c <= '\r'); }

void putescaped(std::string &out, const char *begin, const char *end)
{
    for (const char *c = begin; c < end; ++c) {
        // The run up to the next byte that needs an escape goes at once.
        const char *plain = c;
        while (c < end && !needsescape(*c))
            ++c;
        out.append(plain, static_cast<std::size_t>(c - plain));
        if (c == end)
            break;
        switch (*c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\v"; break;
        }
    }
}

// A keyword and its string. As gettext writes it, a string with a line break
// before its end starts on the next line and goes on with a line after each
// break.
void putstring(std::string &out, const char *keyword, const std::string &text)
{
    out += keyword;
    out += ' ';
    std::size_t firstbreak = text.find('\n');
    bool split = firstbreak != std::string::npos && firstbreak + 1 < text.size();
    if (split)
        out += "\"\"\n";
    std::size_t at = 0;
    do {
        std::size_t end = split ? std::min(text.find('\n', at), text.size() - 1) + 1 : text.size();
        out += '"';
        putescaped(out, text.data() + at, text.data() + end);
        out += "\"\n";
        at = end;
    } while (at < text.size());
}

void putout(powriter &po) { std::fwrite(po.entry.data(), 1, po.entry.size(), po.stream); }

// ---- Twins ------------------------------------------------------------------

// A slot: 31 bits of the message's hash, whether the message has the repeat
// suffix, and the entry that wrote it plus one, so that 0 is an empty slot.
constexpr int fragmentshift = 33;
constexpr std::uint64_t suffixedbit = std::uint64_t{1} << 32;
constexpr std::uint64_t entrybits = 0xFFFFFFFF;

std::uint64_t slotof(std::uint64_t hash, bool suffixed, std::uint32_t entry)
{
    return (hash & 0x7FFFFFFF) << fragmentshift | (suffixed ? suffixedbit : 0) | (std::uint64_t{entry} + 1);
}

std::uint32_t entryof(std::uint64_t slot) { return static_cast<std::uint32_t>((slot & entrybits) - 1); }

// One slot more than there are messages, so that a search always ends.
std::uint64_t slotsfor(std::uint32_t count) { return std::uint64_t{count} + count / 4 + 1; }

// A 64-bit hash of the bytes, eight at a time; any order of bytes in a word
// serves, as only equal texts must hash alike.
std::uint64_t hashof(const std::string &text)
{
    constexpr std::uint64_t multiplier = 0xFF51AFD7ED558CCD;
    const char *p = text.data();
    std::size_t n = text.size();
    std::uint64_t hash = 0x9E3779B97F4A7C15 ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    hash = (hash ^ tail) * multiplier;
    hash ^= hash >> 32;
    hash *= 0xC4CEB9FE1A85EC53;
    return hash ^ hash >> 29;
}

// Where the search for a message begins: the hash's high half scaled to the
// table, or where the table has more slots than that half has values, the
// remainder.
std::size_t homeof(std::uint64_t hash, std::size_t slots)
{
    if (slots <= std::uint64_t{1} << 32)
        return static_cast<std::size_t>((hash >> 32) * slots >> 32);
    return static_cast<std::size_t>(hash % slots);
}

void setmessage(std::string &message, const std::string &key, const std::string &suffix, const std::string &value)
{
    // Neither text holds a zero byte, so one joins them unambiguously.
    message.assign(key).append(suffix).append(1, '\0').append(value);
}

// The slot of po.message, whose hash is hash, or the empty slot where it
// would go; found tells which.
std::size_t findslot(powriter &po, std::uint64_t hash, const poearlier &earlier, bool &found)
{
    std::uint64_t fragment = hash & 0x7FFFFFFF;
    std::size_t slots = po.slots.size();
    for (std::size_t at = homeof(hash, slots);; at = at + 1 == slots ? 0 : at + 1) {
        std::uint64_t slot = po.slots[at];
        found = slot != 0;
        if (!found)
            return at;
        if (slot >> fragmentshift != fragment)
            continue;
        std::uint32_t entry = entryof(slot);
        earlier(entry, po.earlierkey, po.earliervalue);
        setmessage(po.earlier, po.earlierkey, slot & suffixedbit ? repeatsuffix(po.repeats[entry]) : std::string(),
                   po.earliervalue);
        if (po.earlier == po.message)
            return at;
    }
}

}  // namespace

std::string repeatsuffix(std::uint32_t repeat) { return " (repeat " + std::to_string(repeat) + ")"; }

void writepoheader(powriter &po, const std::string &tablename)
{
    std::string name;
    pokeytext(tablename.data(), tablename.size(), name);
    name = printable(name);
    std::string &out = po.entry;
    out = "# A string table, for translation. Each entry's key is its msgctxt and its\n"
          "# tag is in its \"#. tag\" comment: keep both as they are.\n"
          "msgid \"\"\n"
          "msgstr \"\"\n"
          "\"Project-Id-Version: ";
    putescaped(out, name.data(), name.data() + name.size());
    out += "\\n\"\n"
           "\"PO-Revision-Date: \\n\"\n"
           "\"Last-Translator: \\n\"\n"
           "\"Language-Team: \\n\"\n"
           "\"Language: \\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    putout(po);
}

std::uint64_t powriterbytes(std::uint32_t count)
{
    return sizeof(std::uint64_t) * slotsfor(count) + sizeof(std::uint32_t) * std::uint64_t{count};
}

void openpowriter(powriter &po, FILE *stream, std::uint32_t count)
{
    po.stream = stream;
    po.slots.assign(static_cast<std::size_t>(slotsfor(count)), 0);
    po.repeats.assign(count, 0);
    po.entries = 0;
}

void prefetchpoentry(powriter &po, const std::string &key, const std::string &value)
{
    setmessage(po.ahead, key, std::string(), value);
    __builtin_prefetch(po.slots.data() + homeof(hashof(po.ahead), po.slots.size()));
}

void writepoentry(powriter &po, std::uint32_t tag, const std::string &key, const std::string &value,
                  const poearlier &earlier)
{
    std::uint32_t entry = po.entries++;
    setmessage(po.message, key, std::string(), value);
    std::uint64_t hash = hashof(po.message);
    bool found = false;
    std::size_t own = findslot(po, hash, earlier, found);
    std::uint32_t repeat = 0;
    if (found) {
        // The last N tried for this message's twins is the N of the latest
        // twin, which its slot names; none was tried while the slot is that
        // of a message with its suffix.
        std::uint64_t slot = po.slots[own];
        std::uint32_t last = slot & suffixedbit ? 0 : po.repeats[entryof(slot)];
        std::uint64_t suffixed = 0;
        std::size_t at = 0;
        do {
            repeat = last = std::max<std::uint32_t>(last, 1) + 1;
            setmessage(po.message, key, repeatsuffix(repeat), value);
            suffixed = hashof(po.message);
            at = findslot(po, suffixed, earlier, found);
        } while (found);
        po.slots[at] = slotof(suffixed, true, entry);
        po.repeats[entry] = repeat;
    }
    // The message's slot names this entry from now on: the same message.
    po.slots[own] = slotof(hash, false, entry);

    // Built in the one buffer, which keeps its room from entry to entry.
    std::string &out = po.entry;
    out.assign("\n#. tag ");
    out += std::to_string(tag);
    if (repeat) {
        out += " repeat ";
        out += std::to_string(repeat);
    }
    out += "\n";
    putstring(out, "msgctxt", repeat ? key + repeatsuffix(repeat) : key);
    putstring(out, "msgid", value);
    out += "msgstr \"\"\n";
    putout(po);
}

