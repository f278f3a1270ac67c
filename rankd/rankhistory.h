// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ranklist.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

class RankStore;

// A history file that cannot be used; the message says why in plain words.
class HistoryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file name of the rank history in a downloaded set.
inline constexpr const char* historyFileName = "history.bin";

// What a set of the history says of itself: the lines of its info.txt, plus "preferred=CC" (the
// country whose ranks it keeps), "world.count=N", "CC.count=N" and "buckets.CC=1000:523,5000:2810"
// (each bucket and the last whole rank within it).
using HistoryInfo = std::map<std::string, std::string>;

// Names are kept by a 56-bit hash, not by their text: the text of millions of names would be most of
// the file. With three million names kept, two of them share a key about once in sixteen thousand
// histories, and a name not among them matches one about once in twenty billion look-ups.
std::uint64_t historyKey(std::string_view name);

// "1000:523,5000:2810" and back.
std::string formatBuckets(std::span<const RankList::BucketBound> bounds);
std::vector<RankList::BucketBound> parseBuckets(std::string_view text);

// One set as the history keeps it: the world list's and the preferred country's ranks by key.
struct HistorySet
{
    HistoryInfo info;
    struct Ranked
    {
        std::uint64_t key = 0;
        std::uint32_t rank = 0;
    };
    std::vector<Ranked> world;     // sorted by key
    std::vector<Ranked> preferred; // sorted by key
};

// The ranks of the sets kept, newest first, over one table of keys. Read-only once made.
class RankHistory
{
public:
    // Throws HistoryError: missing, cut short, damaged, or of another format version. Without
    // `newestRanks`, the newest set's ranks are left out: a reader that has that set's lists at hand
    // saves their memory, and must not ask ranks() of set 0.
    static RankHistory read(const std::filesystem::path& file, bool newestRanks = true);
    // Writes `sets`, newest first. Throws std::system_error (with the errno of the failure) when
    // the file cannot be written.
    static void write(const std::filesystem::path& file, std::span<const HistorySet> sets);

    std::size_t size() const { return infos_.size(); }
    const HistoryInfo& info(std::size_t set) const { return infos_.at(set); }

    // The place of a name's key, for ranks().
    std::optional<std::size_t> find(std::string_view name) const;
    struct Ranks
    {
        std::uint32_t world = 0; // 0: not listed
        std::uint32_t preferred = 0;
    };
    Ranks ranks(std::size_t set, std::size_t place) const
    {
        return {world_[set][place], preferred_[set][place]};
    }
    // The sets again, for the next update to keep.
    std::vector<HistorySet> sets() const;

private:
    std::vector<std::uint64_t> keys_; // sorted
    // Where the keys of each value of their top bits begin: a look-up reads a few keys only.
    std::vector<std::uint32_t> directory_;
    std::vector<HistoryInfo> infos_;
    std::vector<std::vector<std::uint32_t>> world_;     // a set's rank of each key, 0 for none
    std::vector<std::vector<std::uint32_t>> preferred_; // the same for the preferred country
};

// The set an update built, taken from its store while the lists are at hand, and then kept with
// the sets of the history in use.
class HistoryKeeper
{
public:
    void take(const RankStore& store, const std::string& preferredCountry);
    // Writes `folder`/history.bin: the set taken, with the info of `folder`, first, then up to
    // `sets` - 1 of those in `inUse`/history.bin. A history in use that cannot be read starts again
    // from the new set, with a line on standard error. Throws std::system_error when the file
    // cannot be written.
    void keep(const std::filesystem::path& inUse, const std::filesystem::path& folder, unsigned sets);

private:
    HistorySet newest_;
};

} // namespace rankd
