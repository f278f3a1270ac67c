// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "nametable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rankd {

// Stable LSD radix sort by a 32-bit key, in as few passes of at most 12 bits as the largest key
// needs. Passes where every key has the same digit are skipped.
template <typename T, typename Key> void radixSort(std::vector<T>& items, Key key)
{
    std::uint32_t all = 0;
    for (const T& item : items)
        all |= key(item);
    const unsigned bits = std::bit_width(all);
    const unsigned passes = (bits + 11) / 12;
    if (passes == 0)
        return;
    const unsigned digitBits = (bits + passes - 1) / passes;
    const std::uint32_t mask = (std::uint32_t{1} << digitBits) - 1;
    std::vector<T> spare(items.size());
    std::vector<std::size_t> start(std::size_t{1} << digitBits);
    for (unsigned shift = 0; shift < bits; shift += digitBits) {
        std::fill(start.begin(), start.end(), 0);
        for (const T& item : items)
            ++start[(key(item) >> shift) & mask];
        if (std::count(start.begin(), start.end(), items.size()) == 1)
            continue;
        std::size_t sum = 0;
        for (auto& s : start)
            sum += std::exchange(s, sum);
        for (const T& item : items)
            spare[start[(key(item) >> shift) & mask]++] = item;
        items.swap(spare);
    }
}

template <typename T> void sortById(std::vector<T>& items)
{
    std::uint32_t all = 0;
    for (const T& item : items)
        all |= item.id;
    const unsigned placeBits = NameTable::placeBits(all);
    radixSort(items, [placeBits](const T& item) { return NameTable::sortKey(item.id, placeBits); });
}

// An entry's index with the key it is being sorted by, carried along so that the passes read and
// write in sequence.
struct Keyed
{
    std::uint32_t key;
    std::uint32_t index;
};

inline void sortByKey(std::vector<Keyed>& items)
{
    radixSort(items, [](const Keyed& item) { return item.key; });
}

} // namespace rankd
