// SPDX-License-Identifier: GPL-3.0-or-later
// Whole ranks for a list of magnitude buckets.
#include "ranklist.h"

#include "radixsort.h"

#include <algorithm>
#include <limits>

namespace rankd {

void RankList::rankWithinBuckets(const RankList* world)
{
    if (!bucketed_)
        return;
    constexpr auto unknown = std::numeric_limits<std::uint32_t>::max();
    const std::size_t n = entries_.size();
    std::vector<std::uint32_t> worldRank(n, unknown);
    if (world && world->names_ == names_) {
        // What findWithWww would say, found by walking lists sorted by id.
        const auto walk = [](const std::vector<Entry>& list, std::size_t& at, std::uint32_t id) {
            while (at < list.size() && list[at].id < id)
                ++at;
            return at < list.size() && list[at].id == id ? list[at].rank : unknown;
        };
        std::size_t w = 0;
        std::size_t p = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto id = entries_[i].id;
            worldRank[i] = walk(world->entries_, w, id);
            if (worldRank[i] != unknown)
                continue;
            // The names are read in id order, which is the order they are stored in.
            if (const auto name = names_->name(id); name.starts_with(www))
                worldRank[i] = world->find(name.substr(www.size())).value_or(unknown);
            else
                worldRank[i] = walk(world->wwwForms_, p, id);
        }
    } else if (world) {
        for (std::size_t i = 0; i < n; ++i)
            worldRank[i] = findWithWww(*world, names_->name(entries_[i].id)).value_or(unknown);
    }
    // The order is by bucket, then world rank, then position in the file; positions are distinct,
    // so it is total. Built from the last key to the first with stable passes.
    std::vector<std::uint32_t> byPosition(
        positions_.empty() ? 0 : *std::max_element(positions_.begin(), positions_.end()) + 1, unknown);
    for (std::size_t i = 0; i < n; ++i)
        byPosition[positions_[i]] = static_cast<std::uint32_t>(i);
    // Unknown world ranks go last. As one past the worst known rank rather than the largest
    // number, they leave the high digits zero, and the passes over those are skipped.
    std::uint32_t worst = 0;
    for (const auto r : worldRank)
        worst = r == unknown ? worst : std::max(worst, r);
    std::vector<Keyed> order;
    order.reserve(n);
    for (const auto i : byPosition) {
        if (i != unknown)
            order.push_back({worldRank[i] == unknown ? worst + 1 : worldRank[i], i});
    }
    byPosition = {};
    worldRank = {};
    sortByKey(order);
    // CrUX has a handful of buckets: sorted by their place among them, one pass does.
    std::vector<std::uint32_t> buckets;
    constexpr std::size_t fewBuckets = 64;
    for (const auto& e : entries_) {
        if (std::find(buckets.begin(), buckets.end(), e.rank) == buckets.end()) {
            buckets.push_back(e.rank);
            if (buckets.size() > fewBuckets)
                break;
        }
    }
    const bool few = buckets.size() <= fewBuckets;
    std::sort(buckets.begin(), buckets.end());
    for (auto& k : order) {
        const auto rank = entries_[k.index].rank;
        k.key = few ? static_cast<std::uint32_t>(std::lower_bound(buckets.begin(), buckets.end(), rank) -
                                                 buckets.begin())
                    : rank;
    }
    sortByKey(order);
    bucketBounds_.clear();
    if (few) {
        for (std::size_t place = 0; place < n; ++place) {
            const auto bucket = buckets[order[place].key];
            if (bucketBounds_.empty() || bucketBounds_.back().bucket != bucket)
                bucketBounds_.push_back({bucket, 0});
            bucketBounds_.back().lastRank = static_cast<std::uint32_t>(place + 1);
        }
    }
    for (std::size_t place = 0; place < n; ++place)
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
