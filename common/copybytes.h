#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/files.h"

// Copies bytes from in to out through one fixed buffer, never holding a whole
// body: limit bytes, fewer when in ends first, stopping at the first write
// that fails. A null out discards the bytes.
// With handing, out is synced once whole and the writeback of what is
// copied is started as it goes (countwriteback).
// What follows a first whole block moves without the buffer where the
// system can (movebytes): a small body stays one read and one write.
// Gives the number of bytes read from in; the caller tells a short copy from
// a full one and checks both streams' error state (a reader that must stay
// aligned reads past the rest itself).
constexpr std::size_t copyblock = 256 * 1024;  // bytes read or written at a time
std::uint64_t copybytes(FILE *in, FILE *out, std::uint64_t limit, writebackcount *handing);
