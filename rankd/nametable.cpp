// SPDX-License-Identifier: GPL-3.0-or-later
#include "nametable.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace rankd {

// Stores names in 64 shards and hands out 32-bit ids: the top 6 bits of a name's hash pick the
// shard and stay the top bits of its id, and the low 26 bits say where in the shard the name lies.
// A shard's table leads from hash to place by linear probing, and the names sit in blocks beside
// their facts. Batches are first grouped by shard, so a batch takes a shard's lock once. setFacts
// needs ids that intern gave out.
std::uint32_t NameTable::hashOf(std::string_view name)
{
    const auto h = std::hash<std::string_view>{}(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The table must not be empty and its size must be a power of two, or the mask is wrong. The
// search ends only at a match or a free slot; internLocked grows the table early enough that a
// free one is left.
const NameTable::Slot& NameTable::slotIn(const Shard& shard, std::string_view name, std::uint32_t hash)
{
    // The shard is chosen by the hash's top bits, so the slot by its low ones.
    const std::size_t mask = shard.table.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = shard.table[i];
        if (slot.place == 0 || (slot.check == hash && shard.nameAt(slot.place - 1) == name))
            return slot;
    }
}

// Doubles the table, starting at 1024 slots. References to slots are void afterwards; names and
// ids stay as they are.
void NameTable::grow(Shard& shard)
{
    std::vector<Slot> old(std::max<std::size_t>(shard.table.size() * 2, 1024), Slot{});
    old.swap(shard.table);
    const std::size_t mask = shard.table.size() - 1;
    // The stored hash places each slot again without touching the names.
    for (const Slot& s : old) {
        if (s.place == 0)
            continue;
        std::size_t i = s.check & mask;
        while (shard.table[i].place != 0)
            i = (i + 1) & mask;
        shard.table[i] = s;
    }
}

NameTable::Interned NameTable::intern(std::string_view name)
{
    const auto hash = hashOf(name);
    Shard& shard = shards_[hash >> localBits];
    std::lock_guard guard(shard.lock);
    return internLocked(shard, name, hash);
}

// A counting sort that keeps the batch's order within a shard. Items of shards 2, 0, 2 give
// start[0] to start[3] as 0, 1, 1, 3 and order as 1, 0, 2.
template <typename T, typename ShardOf>
NameTable::ByShard NameTable::groupByShard(std::span<T> items, ShardOf shardOf)
{
    ByShard groups;
    for (const auto& item : items)
        ++groups.start[shardOf(item) + 1];
    for (std::size_t s = 0; s < shardCount; ++s)
        groups.start[s + 1] += groups.start[s];
    groups.order.resize(items.size());
    // This copy moves on as places are filled; start itself must keep the bounds.
    auto next = groups.start;
    for (std::size_t i = 0; i < items.size(); ++i)
        groups.order[next[shardOf(items[i])]++] = static_cast<std::uint32_t>(i);
    return groups;
}

// Holds one shard's lock at a time, so two batches cannot wait for each other in a circle.
template <typename Work> void NameTable::lockedInShards(const ByShard& groups, Work work)
{
    for (std::size_t s = 0; s < shardCount; ++s) {
        if (groups.start[s] == groups.start[s + 1])
            continue;
        Shard& shard = shards_[s];
        std::lock_guard guard(shard.lock);
        work(shard, std::span<const std::uint32_t>(groups.order)
                        .subspan(groups.start[s], groups.start[s + 1] - groups.start[s]));
    }
}

void NameTable::intern(std::span<Request> requests)
{
    for (auto& r : requests)
        r.hash = hashOf(r.name);
    const auto groups =
        groupByShard(requests, [](const Request& r) { return std::size_t{r.hash >> localBits}; });
    lockedInShards(groups, [&](Shard& shard, std::span<const std::uint32_t> indexes) {
        if (shard.table.empty())
            grow(shard);
        const std::size_t mask = shard.table.size() - 1;
        // The prefetches are only hints: if the table grows in the last loop some are wasted, but
        // the results hold.
        for (const auto i : indexes)
            __builtin_prefetch(&shard.table[requests[i].hash & mask]);
        // Then the names those slots point at, which the comparison reads.
        for (const auto i : indexes) {
            const auto hash = requests[i].hash;
            for (std::size_t j = hash & mask;; j = (j + 1) & mask) {
                const Slot& slot = shard.table[j];
                if (slot.place == 0)
                    break;
                if (slot.check == hash) {
                    __builtin_prefetch(&shard.header(slot.place - 1));
                    break;
                }
            }
        }
        for (const auto i : indexes) {
            auto& r = requests[i];
            r.result = internLocked(shard, r.name, r.hash);
        }
    });
}

NameTable::Interned NameTable::internLocked(Shard& shard, std::string_view name, std::uint32_t hash)
{
    // The upper bound also lets the length fit the header's one byte.
    if (name.empty() || name.size() > maxLength)
        throw std::length_error("not a host name");
    if (shard.table.empty())
        grow(shard);
    auto& slot = const_cast<Slot&>(slotIn(shard, name, hash));
    if (slot.place != 0) {
        const Header& h = shard.header(slot.place - 1);
        return {idOf(hash, slot.place - 1), h.registrableKnown, h.registrable, h.wwwParent};
    }
    // The header plus the name, rounded up to whole 8-byte units: 11 characters take 1 + 18 / 8 =
    // 3.
    const std::size_t units = 1 + (name.size() + sizeof(Header) - 1) / sizeof(Header);
    // A name never spans two blocks; what is left of the old block stays unused.
    if (shard.used + units > blockUnits) {
        if (shard.blockCount == maxBlocks)
            throw std::length_error("too many domain names");
        // Made at full length at once, because lock-free readers need the array to stay where it
        // is.
        if (!shard.blocks)
            shard.blocks = std::make_unique<std::unique_ptr<Header[]>[]>(maxBlocks);
        shard.blocks[shard.blockCount++] = std::make_unique<Header[]>(blockUnits);
        shard.used = 0;
    }
    const auto place = static_cast<std::uint32_t>((shard.blockCount - 1) * blockUnits + shard.used);
    shard.used += units;
    Header& h = shard.header(place);
    h.length = static_cast<std::uint8_t>(name.size());
    std::memcpy(&h + 1, name.data(), name.size());
    slot = {place + 1, hash};
    // Up to three quarters full: linear probes stay short.
    if (++shard.count * 4 > shard.table.size() * 3)
        grow(shard);
    // Built from place, not from slot, which growing may have left dangling.
    return {idOf(hash, place), false, none, Answer::unknown};
}

void NameTable::setFacts(std::span<const Fact> facts)
{
    const auto groups = groupByShard(facts, [](const Fact& f) { return std::size_t{f.id >> localBits}; });
    lockedInShards(groups, [&](Shard& shard, std::span<const std::uint32_t> indexes) {
        for (const auto i : indexes) {
            const Fact& f = facts[i];
            Header& h = shard.header(placeOf(f.id));
            if (f.registrableKnown) {
                h.registrable = f.registrable;
                h.registrableKnown = true;
            }
            if (f.wwwParent != Answer::unknown)
                h.wwwParent = f.wwwParent;
        }
    });
}

std::optional<std::uint32_t> NameTable::find(std::string_view name) const
{
    const Shard& shard = shards_[hashOf(name) >> localBits];
    std::lock_guard guard(shard.lock);
    return findLoaded(name);
}

std::optional<std::uint32_t> NameTable::findLoaded(std::string_view name) const
{
    const auto hash = hashOf(name);
    const Shard& shard = shards_[hash >> localBits];
    if (shard.table.empty())
        return std::nullopt;
    const Slot& slot = slotIn(shard, name, hash);
    if (slot.place == 0)
        return std::nullopt;
    return idOf(hash, slot.place - 1);
}

// The id must come from this table; nothing here checks it. The view lasts as long as the table.
std::string_view NameTable::name(std::uint32_t id) const
{
    return shards_[id >> localBits].nameAt(placeOf(id));
}

// Shards are counted one after another, so names added meanwhile may or may not be in the sum.
std::size_t NameTable::size() const
{
    std::size_t n = 0;
    for (const auto& shard : shards_) {
        std::lock_guard guard(shard.lock);
        n += shard.count;
    }
    return n;
}

} // namespace rankd
