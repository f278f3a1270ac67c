// SPDX-License-Identifier: GPL-3.0-or-later
#include "ranklist.h"

#include "radixsort.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rankd {

namespace {

// How many distinct ids a list sorted by id holds, to size what is kept exactly.
template <typename T> std::size_t distinctIds(const std::vector<T>& sorted)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        n += i == 0 || sorted[i].id != sorted[i - 1].id;
    return n;
}

} // namespace

void RankList::index(std::vector<Entry> inFileOrder)
{
    entries_.clear();
    positions_.clear();
    if (!bucketed_) {
        sortById(inFileOrder);
        entries_.reserve(distinctIds(inFileOrder));
        for (const auto& e : inFileOrder) {
            if (!entries_.empty() && entries_.back().id == e.id)
                entries_.back().rank = std::min(entries_.back().rank, e.rank);
            else
                entries_.push_back(e);
        }
        indexWwwForms();
        return;
    }
    struct Placed
    {
        std::uint32_t id;
        std::uint32_t rank;
        std::uint32_t position;
    };
    std::vector<Placed> placed(inFileOrder.size());
    for (std::size_t i = 0; i < inFileOrder.size(); ++i)
        placed[i] = {inFileOrder[i].id, inFileOrder[i].rank, static_cast<std::uint32_t>(i)};
    inFileOrder = {};
    // Stable, so the first of a name's rows stays first and gives its position.
    sortById(placed);
    const auto distinct = distinctIds(placed);
    entries_.reserve(distinct);
    positions_.reserve(distinct);
    for (const auto& p : placed) {
        if (!entries_.empty() && entries_.back().id == p.id) {
            entries_.back().rank = std::min(entries_.back().rank, p.rank);
        } else {
            entries_.push_back({p.id, p.rank});
            positions_.push_back(p.position);
        }
    }
}

std::optional<std::uint32_t> RankList::rankOf(std::uint32_t id) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, std::uint32_t wanted) { return e.id < wanted; });
    if (it == entries_.end() || it->id != id)
        return std::nullopt;
    return it->rank;
}

std::optional<std::uint32_t> RankList::find(std::string_view domain) const
{
    if (!names_)
        return std::nullopt;
    const auto id = names_->find(domain);
    return id ? rankOf(*id) : std::nullopt;
}

void RankList::indexWwwForms()
{
    // The name without "www." is put in the table when it is not there yet, so that a list read
    // later, which holds it, finds the www form by its id.
    wwwForms_.clear();
    for (const auto& e : entries_) {
        if (const auto name = names_->name(e.id); name.starts_with(www))
            wwwForms_.push_back({names_->intern(name.substr(www.size())).id, e.rank});
    }
    std::sort(wwwForms_.begin(), wwwForms_.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    wwwForms_.shrink_to_fit();
}

std::vector<std::string_view> RankList::best(std::size_t n) const
{
    // A bounded max-heap, not a sorted copy of a million entries.
    using Ranked = std::pair<std::uint32_t, std::string_view>;
    std::vector<Ranked> top;
    top.reserve(std::min(n, size()));
    forEach([&](std::string_view domain, std::uint32_t rank) {
        const Ranked entry(rank, domain);
        if (top.size() < n) {
            top.push_back(entry);
            std::push_heap(top.begin(), top.end());
        } else if (n > 0 && entry < top.front()) {
            std::pop_heap(top.begin(), top.end());
            top.back() = entry;
            std::push_heap(top.begin(), top.end());
        }
    });
    std::sort_heap(top.begin(), top.end());
    std::vector<std::string_view> names;
    names.reserve(top.size());
    for (const auto& entry : top)
        names.push_back(entry.second);
    return names;
}

std::string_view otherWwwForm(std::string_view domain, WwwBuffer& buffer)
{
    if (domain.starts_with(www))
        return domain.substr(www.size());
    // Host names are at most 253 characters; a longer one is not listed anyway.
    if (www.size() + domain.size() > buffer.size())
        return {};
    std::memcpy(buffer.data(), www.data(), www.size());
    std::memcpy(buffer.data() + www.size(), domain.data(), domain.size());
    return {buffer.data(), www.size() + domain.size()};
}

std::optional<std::uint32_t> findWithWww(const RankList& list, std::string_view domain)
{
    if (auto rank = list.find(domain))
        return rank;
    WwwBuffer buffer;
    const auto other = otherWwwForm(domain, buffer);
    return other.empty() ? std::nullopt : list.find(other);
}

} // namespace rankd
