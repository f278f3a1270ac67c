// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rankd {

// The domain names of all lists a service loads, each kept once however many lists hold it, with
// what the public suffix list says about it asked once. Lists refer to names by id.
//
// Every call is safe from several threads at once: the names are spread over shards, each with its
// own lock, so lists loading side by side seldom wait for each other. A name, once stored, never
// moves, so reading it by id needs no lock.
class NameTable
{
public:
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    // Host names are at most 253 characters.
    static constexpr std::size_t maxLength = 253;

    enum class Answer : std::uint8_t
    {
        unknown,
        yes,
        no
    };

    struct Interned
    {
        std::uint32_t id = none;
        // The registrable domain's id (none when the name is a public suffix), once set by
        // setFacts.
        bool registrableKnown = false;
        std::uint32_t registrable = none;
        // Whether "www." + the name has the name as its registrable domain, once set.
        Answer wwwParent = Answer::unknown;
    };

    // `name` must be normalised (see normaliseDomain).
    Interned intern(std::string_view name);

    struct Request
    {
        std::string_view name;
        Interned result;
        std::uint32_t hash = 0;
    };
    // Interns many names at once, shard by shard: one lock a shard, and the slots they need are
    // fetched from memory together rather than one miss after another.
    void intern(std::span<Request> requests);
    // What the public suffix list said about a name, kept with it: the fields interning gives back.
    // A fact leaves what is known as it is where it is not known itself (registrableKnown false,
    // wwwParent unknown). Given many at once, shard by shard under one lock each.
    using Fact = Interned;
    void setFacts(std::span<const Fact> facts);

    // Ids as numbers of only the bits in use, in the same order: with every id's place within its
    // shard below 2^placeBits, the key has shardBits + placeBits bits. For sorting by id in fewer
    // passes.
    static unsigned placeBits(std::uint32_t idsOred) { return std::bit_width(placeOf(idsOred)); }
    static std::uint32_t sortKey(std::uint32_t id, unsigned placeBits)
    {
        return (id >> localBits) << placeBits | placeOf(id);
    }

    std::optional<std::uint32_t> find(std::string_view name) const;
    // find() without the shard's lock, for a table no thread interns into any more: the lists of
    // a store being served.
    std::optional<std::uint32_t> findLoaded(std::string_view name) const;
    std::string_view name(std::uint32_t id) const;
    std::size_t size() const;

private:
    static constexpr unsigned shardBits = 6;
    static constexpr unsigned localBits = 32 - shardBits;

    // Each name is kept behind a header of what is known about it, so a probe that finds its slot
    // reads the name and its facts from one place.
    struct Header
    {
        std::uint32_t registrable = none;
        std::uint8_t length = 0;
        bool registrableKnown = false;
        Answer wwwParent = Answer::unknown;
        std::uint8_t unused = 0;
    };
    // Names are stored in blocks that never move, so filling never copies what is stored, and a
    // name can be read without the lock: its block's place in `blocks` is set once, before any
    // id in it is handed out.
    static constexpr std::size_t blockUnits = 8192; // of one Header each: 64 KiB
    static constexpr std::size_t maxBlocks = 512;   // 32 MiB of names a shard, 2 GiB in all
    static_assert(maxBlocks * blockUnits <= std::size_t{1} << localBits, "places must fit in an id");
    struct Slot
    {
        std::uint32_t place = 0; // the name's header: block * blockUnits + unit, plus 1; 0 is free
        std::uint32_t check = 0; // the name's hash, so most probes need not touch the names
    };
    struct Shard
    {
        mutable std::mutex lock;
        // Made with the shard's first name: a table for a short list uses few of its shards, and
        // the places of all blocks of all shards would take longer to make than the list to read.
        std::unique_ptr<std::unique_ptr<Header[]>[]> blocks;
        std::size_t blockCount = 0;
        std::size_t used = blockUnits; // units taken in the last block
        std::vector<Slot> table;
        std::size_t count = 0;

        Header& header(std::uint32_t place) const { return blocks[place / blockUnits][place % blockUnits]; }
        std::string_view nameAt(std::uint32_t place) const
        {
            const Header& h = header(place);
            return {reinterpret_cast<const char*>(&h + 1), h.length};
        }
    };

    static constexpr std::size_t shardCount = std::size_t{1} << shardBits;
    // The indexes of a batch grouped by shard: shard s's are order[start[s]] to order[start[s + 1]].
    struct ByShard
    {
        std::array<std::uint32_t, shardCount + 1> start{};
        std::vector<std::uint32_t> order;
    };
    template <typename T, typename ShardOf> static ByShard groupByShard(std::span<T> items, ShardOf shardOf);
    // Calls work(shard, indexes) under the lock of each shard that has any of the batch's items.
    template <typename Work> void lockedInShards(const ByShard& groups, Work work);

    static std::uint32_t hashOf(std::string_view name);
    static std::uint32_t idOf(std::uint32_t hash, std::uint32_t place)
    {
        return (hash >> localBits) << localBits | place;
    }
    static constexpr std::uint32_t placeOf(std::uint32_t id)
    {
        return id & ((std::uint32_t{1} << localBits) - 1);
    }
    // The slot holding `name`, or the free slot where it belongs.
    static const Slot& slotIn(const Shard& shard, std::string_view name, std::uint32_t hash);
    static void grow(Shard& shard);
    static Interned internLocked(Shard& shard, std::string_view name, std::uint32_t hash);

    std::array<Shard, shardCount> shards_;
};

} // namespace rankd
