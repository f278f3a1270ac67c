// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listfile.h"
#include "nametable.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rankd {

// One top-site list: the ranks of names held in a NameTable, which the lists of one service share,
// so a site that many lists hold is stored and checked against the public suffix list once.
//
// Layouts, told apart by the header row or its absence: `rank,domain` (Tranco, Umbrella; no header),
// a header naming the columns (Majestic's "GlobalRank,...,Domain,..."), and CrUX top lists
// ("origin,rank", origins such as https://www.example.com, ranks as magnitude buckets). An origin
// counts for its host and for its registrable domain. A domain's rank is its best in the list.
class RankList
{
public:
    RankList() = default;

    // Reads plain, gzip or zip files (see readListFile), parsing while they unpack. Names go into
    // `names`, or a table of the list's own. Throws ListError.
    static RankList load(const std::filesystem::path& file, const ReadLimits& limits = {},
                         std::shared_ptr<NameTable> names = nullptr);
    // `name` stands for the file in error messages.
    static RankList parse(std::string_view text, const std::string& name,
                          std::shared_ptr<NameTable> names = nullptr);
    // The text in pieces, as a file unpacks: a line may be cut anywhere between them.
    static RankList parse(std::span<const std::string_view> pieces, const std::string& name,
                          std::shared_ptr<NameTable> names = nullptr, const ReadLimits& limits = {});
    // A list of normalised domains with their ranks; the best rank counts for a domain given twice.
    static RankList fromRanks(const std::vector<std::pair<std::string_view, std::uint32_t>>& ranks,
                              std::shared_ptr<NameTable> names = nullptr);

    // The best rank of a normalised domain, if listed.
    std::optional<std::uint32_t> find(std::string_view domain) const;
    // The rank of a name by its id in names(); for finding one name in many lists of one table.
    std::optional<std::uint32_t> rankOf(std::uint32_t id) const;
    std::size_t size() const { return entries_.size(); }

    // Whether the ranks are CrUX magnitude buckets (1000, 5000, 10000 ...) rather than places.
    bool bucketed() const { return bucketed_; }
    // Turns buckets into whole ranks that keep the bucket order: every domain of a better bucket
    // ranks before every domain of a worse one; within a bucket by rank in `world` where it knows the
    // domain, then by position in the file. The ranks are therefore estimates.
    void rankWithinBuckets(const RankList* world);

    // Where the buckets lie in the whole ranks rankWithinBuckets gave: bucket by bucket, best
    // first, the bucket's value (1000, 5000 ...) and the last rank within it. Empty for a list that
    // was not bucketed, or whose ranks were too many to be buckets.
    struct BucketBound
    {
        std::uint32_t bucket = 0;
        std::uint32_t lastRank = 0;
    };
    const std::vector<BucketBound>& bucketBounds() const { return bucketBounds_; }

    // The table the list's names are kept in; null for an empty default list.
    const std::shared_ptr<NameTable>& names() const { return names_; }

    // The `n` best-ranked domains, best first; ties by name.
    std::vector<std::string_view> best(std::size_t n) const;

    // Every domain once by its id in the names table, in the order of the ids.
    template <typename F> void forEachId(F&& f) const
    {
        for (const auto& e : entries_)
            f(e.id, e.rank);
    }

    // Every domain once, in no particular order.
    template <typename F> void forEach(F&& f) const
    {
        for (const auto& e : entries_)
            f(names_->name(e.id), e.rank);
    }

private:
    friend class ListParser;

    struct Entry
    {
        std::uint32_t id = 0;
        std::uint32_t rank = 0;
    };

    // Sorts the entries read in file order by name id and keeps each name once, with its best
    // rank (and, for buckets, its first position in the file).
    void index(std::vector<Entry> inFileOrder);
    // Each entry's rank in `world` (with or without www.), or the largest number when it has none.
    std::vector<std::uint32_t> worldRanksOf(const RankList* world) const;
    // Fills wwwForms_, once the ranks are final, for a list that can serve as a world list.
    void indexWwwForms();

    std::shared_ptr<NameTable> names_;
    std::vector<Entry> entries_;           // sorted by id
    std::vector<std::uint32_t> positions_; // for buckets: each entry's first place in the file
    // The entries held as "www." + a name, under that name's id, sorted by it: for ranking another
    // list's names within their buckets, which finds the www form of a name too.
    std::vector<Entry> wwwForms_;
    bool bucketed_ = false;
    std::vector<BucketBound> bucketBounds_;
};

// The bucket of a whole rank, by bounds as bucketBounds() gives them; 0 when it lies in none.
std::uint32_t bucketOf(std::span<const RankList::BucketBound> bounds, std::uint32_t rank);

// The prefix look-ups try off and on; origins are stored without it.
inline constexpr std::string_view www = "www.";

// find(), then the name with "www." taken off or put on.
std::optional<std::uint32_t> findWithWww(const RankList& list, std::string_view domain);

// Room for a name with "www." put on.
using WwwBuffer = std::array<char, 4 + NameTable::maxLength>;
// `domain` with "www." taken off, or put on in `buffer`; empty when the form with it put on would be
// longer than any listed name. Look-ups try this form when the name itself is not listed.
std::string_view otherWwwForm(std::string_view domain, WwwBuffer& buffer);

} // namespace rankd
