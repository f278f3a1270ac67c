// SPDX-License-Identifier: GPL-3.0-or-later
#include "indexfile.h"

#include <xxhash.h>

#include <cstring>

namespace rankdtest {
namespace {

// Where the header keeps them: see the layout in rankd/rankindex.cpp.
constexpr std::size_t headerSize = 104;
constexpr std::size_t checksumAt = 24;
constexpr std::size_t topCountAt = 96;

} // namespace

std::string withTopCount(std::string index, std::uint32_t count)
{
    // Anything shorter than the 104-byte header comes back untouched, which keeps the writes below
    // in bounds.
    if (index.size() < headerSize)
        return index;
    std::memcpy(index.data() + topCountAt, &count, sizeof count);
    // The checksum is computed with its own 8 bytes zeroed and the new count already in place. The
    // body's hash seeds the header's, so one number covers both.
    std::memset(index.data() + checksumAt, 0, 8);
    const auto body = XXH3_64bits(index.data() + headerSize, index.size() - headerSize);
    const std::uint64_t checksum = XXH3_64bits_withSeed(index.data(), headerSize, body);
    std::memcpy(index.data() + checksumAt, &checksum, sizeof checksum);
    return index;
}

} // namespace rankdtest
