// Comparing two files entry by entry, an archive's by flat name or a string
// table's by key: the entries are paired by name, the k-th entry of a name
// in one file with the k-th of that name in the other, and each difference
// is one line:
//
//   - NAME                  an entry only the first file has
//   + NAME                  an entry only the second file has
//   O NAME OLDPOS NEWPOS    an entry both have, out of the order they share
//   T NAME OLDTAG NEWTAG    its tags differ
//   M NAME                  its bodies (values) differ
//
// The first file's entries come in its order, each with its lines in the
// order above, then the second file's own entries in its order. Positions
// count from 0, as a listing counts them. Out of order are the fewest of the
// entries both have that leave the rest in the same order in both files
// (the rest is a longest run of them in the same order), so one entry moved
// is one line.
//
// What is held is a few 32-bit numbers an entry; the names stay where the
// caller holds them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"

constexpr std::uint32_t unpaired = 0xFFFFFFFF;

struct pairing {
    std::vector<std::uint32_t> partner;  // for each entry of the first file, its partner in the second, or unpaired
    std::vector<bool> paired;            // for each entry of the second file, whether it has a partner
    std::vector<bool> moved;             // for each entry of the first file, whether it is out of order
};

// The entries 0 to count - 1 sorted by name, those of one name in their
// order.
inline std::vector<std::uint32_t> byname(std::uint32_t count, const std::function<std::string_view(std::uint32_t)> &name)
{
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); });
    return order;
}

// Marks as moved the paired entries of the first file outside a longest run
// whose partners rise, found by patience sorting.
inline void markmoved(pairing &pairs)
{
    const std::vector<std::uint32_t> &partner = pairs.partner;
    std::vector<std::uint32_t> tails;                          // the entry that ends the best run of each length
    std::vector<std::uint32_t> before(partner.size(), unpaired);  // the entry before each in its run
    for (std::uint32_t i = 0; i < partner.size(); ++i) {
        if (partner[i] == unpaired)
            continue;
        auto place = std::lower_bound(tails.begin(), tails.end(), partner[i],
                                      [&](std::uint32_t entry, std::uint32_t value) { return partner[entry] < value; });
        if (place != tails.begin())
            before[i] = *(place - 1);
        if (place == tails.end())
            tails.push_back(i);
        else
            *place = i;
    }
    pairs.moved.assign(partner.size(), false);
    for (std::uint32_t i = 0; i < partner.size(); ++i)
        pairs.moved[i] = partner[i] != unpaired;
    for (std::uint32_t i = tails.empty() ? unpaired : tails.back(); i != unpaired; i = before[i])
        pairs.moved[i] = false;
}

inline pairing pairbyname(std::uint32_t count1, const std::function<std::string_view(std::uint32_t)> &name1,
                          std::uint32_t count2, const std::function<std::string_view(std::uint32_t)> &name2)
{
    pairing pairs;
    pairs.partner.assign(count1, unpaired);
    pairs.paired.assign(count2, false);
    {
        std::vector<std::uint32_t> order1 = byname(count1, name1), order2 = byname(count2, name2);
        for (std::size_t i = 0, j = 0; i < order1.size() && j < order2.size();) {
            int order = name1(order1[i]).compare(name2(order2[j]));
            if (order < 0) {
                ++i;
            } else if (order > 0) {
                ++j;
            } else {
                pairs.partner[order1[i]] = order2[j];
                pairs.paired[order2[j]] = true;
                ++i;
                ++j;
            }
        }
    }
    markmoved(pairs);
    return pairs;
}

// What a comparison asks of the two files: each entry's name and tag (side
// 0 is the first file), and whether the bodies of a pair are the same, false
// when they could not be read (the comparison then stops). changed gives the
// lines that follow a pair's M line, if any.
struct comparison {
    std::function<std::string_view(int side, std::uint32_t i)> name;
    std::function<std::uint32_t(int side, std::uint32_t i)> tag;
    std::function<bool(std::uint32_t i, std::uint32_t j, bool &same)> samebody;
    std::function<void(std::uint32_t i, std::uint32_t j, const std::function<void(const std::string &)> &line)> changed;
};

enum class compared { same, different, unreadable };

// Gives line each line of the difference, names as messages show them. With
// no line, stops at the first difference, and reads no body while anything
// else differs.
inline compared comparepaired(const pairing &pairs, std::uint32_t count2, const comparison &files,
                              const std::function<void(const std::string &)> *line)
{
    const std::uint32_t count1 = static_cast<std::uint32_t>(pairs.partner.size());
    bool differ = false;
    auto say = [&](const std::string &text) {
        differ = true;
        if (line)
            (*line)(text);
    };
    auto shown = [&](int side, std::uint32_t i) { return printable(files.name(side, i)); };
    if (!line) {
        for (std::uint32_t i = 0; i < count1 && !differ; ++i)
            differ = pairs.partner[i] == unpaired || pairs.moved[i] || files.tag(0, i) != files.tag(1, pairs.partner[i]);
        for (std::uint32_t j = 0; j < count2 && !differ; ++j)
            differ = !pairs.paired[j];
        if (differ)
            return compared::different;
    }
    for (std::uint32_t i = 0; i < count1 && (line || !differ); ++i) {
        std::uint32_t j = pairs.partner[i];
        if (j == unpaired) {
            say("- " + shown(0, i));
            continue;
        }
        if (pairs.moved[i])
            say("O " + shown(0, i) + " " + std::to_string(i) + " " + std::to_string(j));
        if (files.tag(0, i) != files.tag(1, j))
            say("T " + shown(0, i) + " " + std::to_string(files.tag(0, i)) + " " + std::to_string(files.tag(1, j)));
        bool same = true;
        if (!files.samebody(i, j, same))
            return compared::unreadable;
        if (!same) {
            say("M " + shown(0, i));
            if (line && files.changed)
                files.changed(i, j, *line);
        }
    }
    for (std::uint32_t j = 0; j < count2 && line; ++j)
        if (!pairs.paired[j])
            say("+ " + shown(1, j));
    return differ ? compared::different : compared::same;
}
