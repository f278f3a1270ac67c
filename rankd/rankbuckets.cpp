// SPDX-License-Identifier: GPL-3.0-or-later
// Whole ranks for a list of magnitude buckets.
#include "ranklist.h"

#include "radixsort.h"

#include <algorithm>
#include <limits>

namespace rankd {

namespace {

constexpr auto unknownRank = std::numeric_limits<std::uint32_t>::max();
// CrUX has a handful of buckets: sorted by their place among them, one pass does.
constexpr std::size_t fewBuckets = 64;

// Entries in the order of world rank, then position in the file; positions are distinct, so the
// order is total. Unknown world ranks go last: as one past the worst known rank rather than the
// largest number, they leave the high digits zero, and the radix passes over those are skipped.
std::vector<Keyed> byWorldRankThenPosition(const std::vector<std::uint32_t>& positions,
                                           std::vector<std::uint32_t> worldRank)
{
    std::vector<std::uint32_t> byPosition(
        positions.empty() ? 0 : *std::max_element(positions.begin(), positions.end()) + 1, unknownRank);
    for (std::size_t i = 0; i < positions.size(); ++i)
        byPosition[positions[i]] = static_cast<std::uint32_t>(i);
    std::uint32_t worst = 0;
    for (const auto r : worldRank)
        worst = r == unknownRank ? worst : std::max(worst, r);
    std::vector<Keyed> order;
    order.reserve(positions.size());
    for (const auto i : byPosition) {
        if (i != unknownRank)
            order.push_back({worldRank[i] == unknownRank ? worst + 1 : worldRank[i], i});
    }
    // Gone before the sort, which needs room of its own, so that a million-row list peaks lower.
    byPosition = {};
    worldRank = {};
    sortByKey(order);
    return order;
}

// The buckets, sorted, when there are few of them; empty when there are more.
template <typename Entries> std::vector<std::uint32_t> fewBucketsOf(const Entries& entries)
{
    std::vector<std::uint32_t> buckets;
    for (const auto& e : entries) {
        if (std::find(buckets.begin(), buckets.end(), e.rank) == buckets.end()) {
            buckets.push_back(e.rank);
            if (buckets.size() > fewBuckets)
                return {};
        }
    }
    std::sort(buckets.begin(), buckets.end());
    return buckets;
}

} // namespace

std::vector<std::uint32_t> RankList::worldRanksOf(const RankList* world) const
{
    const std::size_t n = entries_.size();
    std::vector<std::uint32_t> worldRank(n, unknownRank);
    if (world && world->names_ == names_) {
        // What findWithWww would say, found by walking lists sorted by id.
        const auto walk = [](const std::vector<Entry>& list, std::size_t& at, std::uint32_t id) {
            while (at < list.size() && list[at].id < id)
                ++at;
            return at < list.size() && list[at].id == id ? list[at].rank : unknownRank;
        };
        std::size_t w = 0;
        std::size_t p = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto id = entries_[i].id;
            worldRank[i] = walk(world->entries_, w, id);
            if (worldRank[i] != unknownRank)
                continue;
            // The names are read in id order, which is the order they are stored in.
            if (const auto name = names_->name(id); name.starts_with(www))
                worldRank[i] = world->find(name.substr(www.size())).value_or(unknownRank);
            else
                worldRank[i] = walk(world->wwwForms_, p, id);
        }
    } else if (world) {
        for (std::size_t i = 0; i < n; ++i)
            worldRank[i] = findWithWww(*world, names_->name(entries_[i].id)).value_or(unknownRank);
    }
    return worldRank;
}

void RankList::rankWithinBuckets(const RankList* world)
{
    if (!bucketed_)
        return;
    // The order is by bucket, then world rank, then position in the file: built from the last key to
    // the first with stable passes.
    auto order = byWorldRankThenPosition(positions_, worldRanksOf(world));
    const auto buckets = fewBucketsOf(entries_);
    for (auto& k : order) {
        const auto rank = entries_[k.index].rank;
        k.key = buckets.empty()
                    ? rank
                    : static_cast<std::uint32_t>(std::lower_bound(buckets.begin(), buckets.end(), rank) -
                                                 buckets.begin());
    }
    sortByKey(order);
    bucketBounds_.clear();
    for (std::size_t place = 0; !buckets.empty() && place < order.size(); ++place) {
        const auto bucket = buckets[order[place].key];
        if (bucketBounds_.empty() || bucketBounds_.back().bucket != bucket)
            bucketBounds_.push_back({bucket, 0});
        bucketBounds_.back().lastRank = static_cast<std::uint32_t>(place + 1);
    }
    for (std::size_t place = 0; place < order.size(); ++place)
        entries_[order[place].index].rank = static_cast<std::uint32_t>(place + 1);
    positions_ = {};
    bucketed_ = false;
    // Only a list ranked on its own serves as another's world list.
    if (!world)
        indexWwwForms();
}

std::uint32_t bucketOf(std::span<const RankList::BucketBound> bounds, std::uint32_t rank)
{
    const auto it =
        std::lower_bound(bounds.begin(), bounds.end(), rank,
                         [](const RankList::BucketBound& b, std::uint32_t r) { return b.lastRank < r; });
    return it == bounds.end() || rank == 0 ? 0 : it->bucket;
}

} // namespace rankd
