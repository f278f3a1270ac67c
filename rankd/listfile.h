// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rankd {

// A list that cannot be used; the message names the file, the line and what is wrong.
class ListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How far a list may expand when it is read. A top-1M list is about 25 MB as text and a few MB
// packed; anything far past that is a mistake or a decompression bomb.
struct ReadLimits
{
    std::uint64_t maxBytes = std::uint64_t{1} << 30;    // the text, however it was packed
    std::uint64_t maxRatio = 100;                       // text size / packed size ...
    std::uint64_t ratioFloor = std::uint64_t{64} << 20; // ... once the text is larger than this
    // Memory grows with the rows, not the bytes. The published lists have a million rows; a set of
    // them (a world list and ten country lists) shares one table of names, which may hold twelve
    // times a list's cap, since an origin counts for its host and its domain. At these caps a set,
    // every name distinct, loads in under 1 GB.
    std::uint64_t maxRows = defaultMaxRows;                // of one list
    std::uint64_t maxNames = namesPerRow * defaultMaxRows; // in the table the list's names go into
    static constexpr std::uint64_t defaultMaxRows = 1'100'000;
    static constexpr std::uint64_t namesPerRow = 12;
};

// Receives a list's text piece by piece as it unpacks.
using ChunkSink = std::function<void(std::string_view)>;

// The text of a list file, handed to `sink` as it unpacks, so the whole text is never held at once:
// plain, gzip (bzip2 and xz too) or zip, whose first .csv or .txt member is taken. Throws ListError
// naming `file` and saying in plain words what is wrong.
void readListFile(const std::filesystem::path& file, const ReadLimits& limits, const ChunkSink& sink);

// At most `shown` bytes of `s`, with everything that is not printable ASCII written as \xNN.
std::string printable(std::string_view s, std::size_t shown = 40);

} // namespace rankd
