// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listfile.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

// A list that cannot be used; the message names the file, the line and what is wrong.
class ListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One top-site list kept as a single buffer of the domain names and an open-addressing index of
// offsets into it, so a million rows cost little more than the names themselves.
//
// Layouts, told apart by the header row or its absence: `rank,domain` (Tranco, Umbrella; no header),
// a header naming the columns (Majestic's "GlobalRank,...,Domain,..."), and CrUX top lists
// ("origin,rank", origins such as https://www.example.com, ranks as magnitude buckets). An origin
// counts for its host and for its registrable domain. A domain's rank is its best in the list.
class RankList
{
public:
    // Reads plain, gzip or zip files (see readListFile). Throws ListError.
    static RankList load(const std::filesystem::path& file, const ReadLimits& limits = {});
    // `name` stands for the file in error messages.
    static RankList parse(std::string text, const std::string& name);

    // `domain` must be normalised; the better rank stays when it is listed already.
    void add(std::string_view domain, std::uint32_t rank);

    // The best rank of a normalised domain, if listed.
    std::optional<std::uint32_t> find(std::string_view domain) const;
    std::size_t size() const { return entries_.size(); }

    // Whether the ranks are CrUX magnitude buckets (1000, 5000, 10000 ...) rather than places.
    bool bucketed() const { return bucketed_; }
    // Turns buckets into whole ranks that keep the bucket order: every domain of a better bucket
    // ranks before every domain of a worse one; within a bucket by rank in `world` where it knows the
    // domain, then by position in the file. The ranks are therefore estimates.
    void rankWithinBuckets(const RankList* world);

    // Every domain once, in the order first listed.
    template <typename F> void forEach(F&& f) const
    {
        for (const auto& e : entries_)
            f(domainOf(e), e.rank);
    }

private:
    struct Entry
    {
        std::uint32_t offset = 0; // of a NUL-terminated name in names_
        std::uint32_t rank = 0;
    };
    struct Slot
    {
        std::uint32_t entry = 0; // entry index + 1; 0 marks a free slot
        std::uint32_t check = 0; // high hash bits, so most probes need not touch the names
    };

    std::string_view domainOf(const Entry& e) const { return names_.data() + e.offset; }
    // Compares without measuring the stored name first: a probe should touch only its first bytes.
    bool storedNameIs(const Entry& e, std::string_view domain) const
    {
        return e.offset + domain.size() < names_.size() && names_[e.offset + domain.size()] == '\0' &&
               std::memcmp(names_.data() + e.offset, domain.data(), domain.size()) == 0;
    }
    // Indexes the name stored at names_[offset, offset + length), followed by a NUL; returns its
    // entry. A `freshCopy` at the end of names_ is dropped again when the name is listed already.
    Entry& insertStored(std::uint32_t offset, std::uint32_t length, std::uint32_t rank, bool freshCopy);
    void grow();
    Slot& slotFor(std::string_view domain);
    const Slot& slotFor(std::string_view domain) const;
    static std::uint32_t checkOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    std::string names_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    bool bucketed_ = false;
};

// find(), then the name with "www." taken off or put on.
std::optional<std::uint32_t> findWithWww(const RankList& list, std::string_view domain);

} // namespace rankd
