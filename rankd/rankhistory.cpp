// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankhistory.h"

#include "listset.h"
#include "rankstore.h"

#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

namespace rankd {
namespace {

// Layout, little-endian:
//   Header
//   blocks, each a u64 unpacked size, a u64 packed size and that many bytes of zlib data:
//     keys: the sorted keys of every name any set keeps, as LEB128 differences from the one before
//     for each set, newest first:
//       info: its "key=value" lines
//       world: for each key in order, its world rank as LEB128, 0 where the set has none
//       preferred: the same for the preferred country
// The checksum covers the header (with the checksum field zero) and everything after it. Ranks in
// key order have no pattern to pack, so a set costs about 2.5 bytes a ranked name; the keys, shared
// by all sets, about 4.5 bytes a name.
constexpr char magic[8] = {'Q', 'V', 'R', 'H', 'I', 'S', '\r', '\n'};
// Goes up with any change to the layout: read() takes this number alone and refuses older and
// newer files alike.
constexpr std::uint32_t formatVersion = 1;
// Keys are the top 56 bits of a 64-bit hash. The directory splits them by their top 20 bits,
// leaving 36 to search by.
constexpr unsigned keyBits = 56;
constexpr unsigned directoryBits = 20;
// Bounds a damaged or hostile file cannot get past.
constexpr std::uint32_t maxSets = 64;
// Checked before the key and rank columns are allocated, whose size follows from the header's
// count.
constexpr std::uint64_t maxKeys = 200'000'000;
// The most one block may claim to unpack to, 4 GiB, checked before its buffer is allocated.
constexpr std::uint64_t maxBlock = std::uint64_t{4} << 30;

// Written and read as raw bytes, so the order and widths of the fields are the file format. They
// add up to 40 bytes without padding.
struct Header
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t headerSize;
    std::uint64_t fileSize;
    std::uint64_t checksum;
    std::uint32_t setCount;
    std::uint32_t keyCount;
};
static_assert(sizeof(Header) == 40);
static_assert(std::endian::native == std::endian::little, "the history is written as it lies in memory");

// The body's hash is the seed for the header's, so one number covers both. The header comes by
// value: zeroing the field here leaves the caller's copy as it was, and reader and writer hash the
// same bytes.
std::uint64_t checksumWith(Header header, std::uint64_t bodyHash)
{
    header.checksum = 0;
    return XXH3_64bits_withSeed(&header, sizeof header, bodyHash);
}

// Seven bits a byte, lowest first, with the top bit set on each byte but the last. 300 becomes
// 0xAC 0x02, and 0 still takes one byte.
void putVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(char(value | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// Reads varints from unpacked bytes; a value cut short or too long throws.
class VarintReader
{
public:
    // Keeps pointers into `bytes`, which must outlive the reader and stay unchanged.
    explicit VarintReader(const std::string& bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    std::uint64_t next()
    {
        std::uint64_t value = 0;
        // A 64-bit value needs at most ten bytes, with shifts from 0 to 63. If the tenth still
        // announces another, the loop runs out and throws.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (at_ == end_)
                throw HistoryError("is damaged (a block ends early)");
            // Through an unsigned byte, since a plain char may be negative and would spread its
            // sign bit.
            const auto byte = std::uint8_t(*at_++);
            value |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw HistoryError("is damaged (a number is too long)");
    }
    bool atEnd() const { return at_ == end_; }

private:
    const char* at_;
    const char* end_;
};

std::string pack(const std::string& raw)
{
    // The worst case for this input, so compress2 has room enough; it then sets `size` to what it
    // used, and the string is cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        throw std::system_error(ENOMEM, std::generic_category(), "cannot pack the rank history");
    packed.resize(size);
    return packed;
}

// parseInfo reads this back. It splits at the first '=', so a value may contain one but a key may
// not, and neither may contain a newline.
std::string infoText(const HistoryInfo& info)
{
    std::string text;
    for (const auto& [key, value] : info)
        text += key + "=" + value + "\n";
    return text;
}

HistoryInfo parseInfo(const std::string& text)
{
    HistoryInfo info;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        // A line without '=' is passed over; of two lines with the same key the later one counts.
        if (const auto eq = line.find('='); eq != std::string_view::npos)
            info[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        at = end + 1;
    }
    return info;
}

// The blocks of a file, checked and unpacked one by one.
class BlockReader
{
public:
    // Holds a reference to `bytes`, which must outlive the reader. `from` must not lie past the
    // end, or the subtractions in next() would wrap around.
    BlockReader(const std::string& bytes, std::size_t from) : bytes_(bytes), at_(from) {}
    std::string next()
    {
        std::uint64_t sizes[2];
        if (bytes_.size() - at_ < sizeof sizes)
            throw HistoryError("is cut short");
        std::memcpy(sizes, bytes_.data() + at_, sizeof sizes);
        at_ += sizeof sizes;
        // Both sizes are checked before use: the first decides an allocation, the second how far
        // zlib reads.
        if (sizes[0] > maxBlock || sizes[1] > bytes_.size() - at_)
            throw HistoryError("is damaged (a block's size is wrong)");
        std::string raw(std::size_t(sizes[0]), '\0');
        uLongf size = uLongf(sizes[0]);
        // A block must unpack to exactly the size it states: a larger one fails in zlib for want
        // of room, a smaller one at the comparison after it.
        if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(bytes_.data() + at_), uLong(sizes[1])) != Z_OK ||
            size != sizes[0])
            throw HistoryError("is damaged (a block does not unpack)");
        at_ += std::size_t(sizes[1]);
        return raw;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_;
};

// One rank for each key, in key order, with 0 for a name the set does not rank. Too few values
// throw in the reader, too many at the check below.
std::vector<std::uint32_t> readColumn(const std::string& raw, std::size_t keys)
{
    std::vector<std::uint32_t> column(keys);
    VarintReader in(raw);
    for (auto& rank : column) {
        const auto value = in.next();
        if (value > 0xFFFFFFFFu)
            throw HistoryError("is damaged (a rank is out of range)");
        rank = std::uint32_t(value);
    }
    if (!in.atEnd())
        throw HistoryError("is damaged (a block is too long)");
    return column;
}

// A list's names by key, each once with its best rank.
std::vector<HistorySet::Ranked> byKey(const RankList& list)
{
    // Different names may share a key and are then one entry. Sorting by key and then rank puts
    // the best rank first among equals, and std::unique keeps the first.
    std::vector<HistorySet::Ranked> ranked;
    ranked.reserve(list.size());
    list.forEach([&](std::string_view name, std::uint32_t rank) {
        ranked.push_back({historyKey(name), rank});
    });
    std::sort(ranked.begin(), ranked.end(), [](const HistorySet::Ranked& a, const HistorySet::Ranked& b) {
        return a.key != b.key ? a.key < b.key : a.rank < b.rank;
    });
    ranked.erase(
        std::unique(ranked.begin(), ranked.end(),
                    [](const HistorySet::Ranked& a, const HistorySet::Ranked& b) { return a.key == b.key; }),
        ranked.end());
    ranked.shrink_to_fit();
    return ranked;
}

// The same data: a set fetched again before its lists changed takes the place of the one before.
bool sameData(const HistoryInfo& a, const HistoryInfo& b)
{
    // Picks out the entries that date the lists, "world.date" and "country.….month". Counts and
    // other details play no part in the comparison.
    const auto dates = [](const HistoryInfo& info) {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& [key, value] : info) {
            if (key == "world.date" || (key.starts_with("country.") && key.ends_with(".month")))
                found.emplace_back(key, value);
        }
        return found;
    };
    const auto mine = dates(a);
    // Without any dates nothing shows that two sets are the same, so both are kept.
    return !mine.empty() && mine == dates(b);
}

} // namespace

// The files hold these keys and not the names, so a change to the hash or the shift would leave
// existing histories unsearchable unless formatVersion changes with it.
std::uint64_t historyKey(std::string_view name)
{
    return XXH3_64bits(name.data(), name.size()) >> (64 - keyBits);
}

// Two buckets ending at ranks 950 and 4800 give "1000:950,5000:4800", which parseBuckets reads
// back.
std::string formatBuckets(std::span<const RankList::BucketBound> bounds)
{
    std::string text;
    for (const auto& b : bounds) {
        if (!text.empty())
            text += ',';
        text += std::to_string(b.bucket);
        text += ':';
        text += std::to_string(b.lastRank);
    }
    return text;
}

// Gives up the whole list, not just the bad item, when a colon is missing, other characters follow
// a number or the last ranks do not rise. bucketOf searches the bounds by last rank and relies on
// that order.
std::vector<RankList::BucketBound> parseBuckets(std::string_view text)
{
    std::vector<RankList::BucketBound> bounds;
    while (!text.empty()) {
        const auto comma = std::min(text.find(','), text.size());
        const auto item = text.substr(0, comma);
        const auto colon = item.find(':');
        RankList::BucketBound b;
        if (colon == std::string_view::npos ||
            std::from_chars(item.data(), item.data() + colon, b.bucket).ptr != item.data() + colon ||
            std::from_chars(item.data() + colon + 1, item.data() + item.size(), b.lastRank).ptr !=
                item.data() + item.size() ||
            (!bounds.empty() && b.lastRank <= bounds.back().lastRank))
            return {};
        bounds.push_back(b);
        // The last item has no comma after it, and remove_prefix must not go past the end. In
        // "1000:950,5000:4800" the first round removes nine characters.
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    return bounds;
}

// Throws HistoryError for a file it cannot take, with a message that reads on after the file's
// name. With `newestRanks` false the newest set keeps its info but gets empty rank columns; sets()
// must not be called then, as it looks up each key in each column.
RankHistory RankHistory::read(const std::filesystem::path& file, bool newestRanks)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw HistoryError("cannot be opened: " + std::string(std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw HistoryError("cannot be read");
    Header header{};
    if (bytes.size() < sizeof header)
        throw HistoryError("is cut short");
    std::memcpy(&header, bytes.data(), sizeof header);
    // Magic and version come before the sizes and the checksum, so a foreign file or another
    // format gets a message of its own instead of being called damaged.
    if (std::memcmp(header.magic, magic, sizeof magic) != 0)
        throw HistoryError("is not a rank history of quorvane-rankd");
    if (header.version != formatVersion)
        throw HistoryError("has format " + std::to_string(header.version) + ", this version reads format " +
                           std::to_string(formatVersion));
    // A file shorter than its header says was probably cut off while being copied or written; one
    // that is longer does not fit its header.
    if (header.headerSize != sizeof header || header.fileSize != bytes.size())
        throw HistoryError(header.fileSize > bytes.size() ? "is cut short" : "has a damaged header");
    if (checksumWith(header, XXH3_64bits(bytes.data() + sizeof header, bytes.size() - sizeof header)) !=
        header.checksum)
        throw HistoryError("is damaged (its checksum does not match)");
    if (header.setCount == 0 || header.setCount > maxSets || header.keyCount > maxKeys)
        throw HistoryError("has a damaged header");

    RankHistory history;
    BlockReader blocks(bytes, sizeof header);
    {
        const auto raw = blocks.next();
        VarintReader keys(raw);
        history.keys_.resize(header.keyCount);
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < header.keyCount; ++i) {
            const auto step = keys.next();
            // A step of 0 would repeat a key; only the first key may itself be 0. The other bound
            // keeps the sum below 2^56. `key` is below that already, so the subtraction cannot
            // wrap, and the directory index further down stays in range.
            if ((i > 0 && step == 0) || step >= (std::uint64_t{1} << keyBits) - key)
                throw HistoryError("is damaged (its keys are out of order)");
            key += step;
            history.keys_[i] = key;
        }
        if (!keys.atEnd())
            throw HistoryError("is damaged (a block is too long)");
    }
    for (std::uint32_t s = 0; s < header.setCount; ++s) {
        history.infos_.push_back(parseInfo(blocks.next()));
        // The blocks of an unwanted set are still unpacked below, since the reader moves on only
        // through next(); what is saved is the memory for the columns.
        const bool wanted = newestRanks || s > 0;
        const auto world = blocks.next();
        history.world_.push_back(wanted ? readColumn(world, header.keyCount) : std::vector<std::uint32_t>());
        const auto preferred = blocks.next();
        history.preferred_.push_back(wanted ? readColumn(preferred, header.keyCount)
                                            : std::vector<std::uint32_t>());
    }
    if (!blocks.atEnd())
        throw HistoryError("is damaged (it goes on past its last block)");
    // directory_[t] becomes the index of the first key whose top 20 bits are t or more, and the
    // extra slot at the end closes the last range. Keys are counted one slot up and then summed:
    // tops 0, 0 and 2 give the counts 0, 2, 0, 1 and the sums 0, 2, 2, 3, so top 2 spans index 2
    // up to 3.
    history.directory_.assign((std::size_t{1} << directoryBits) + 1, 0);
    for (const auto key : history.keys_)
        ++history.directory_[(key >> (keyBits - directoryBits)) + 1];
    for (std::size_t i = 1; i < history.directory_.size(); ++i)
        history.directory_[i] += history.directory_[i - 1];
    return history;
}

// The directory narrows the search to the keys that share the top 20 bits, about one when a
// million keys are spread over 2^20 slots. The result is the place in every rank column. Names are
// told apart by key alone.
std::optional<std::size_t> RankHistory::find(std::string_view name) const
{
    const auto key = historyKey(name);
    const auto top = key >> (keyBits - directoryBits);
    const auto begin = keys_.begin() + directory_[top];
    const auto end = keys_.begin() + directory_[top + 1];
    const auto it = std::lower_bound(begin, end, key);
    if (it == end || *it != key)
        return std::nullopt;
    return std::size_t(it - keys_.begin());
}

// Turns the columns back into lists of ranked names for write(). They come out sorted by key, as
// write() needs them, because keys_ is.
std::vector<HistorySet> RankHistory::sets() const
{
    std::vector<HistorySet> sets(infos_.size());
    for (std::size_t s = 0; s < sets.size(); ++s) {
        sets[s].info = infos_[s];
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (world_[s][k])
                sets[s].world.push_back({keys_[k], world_[s][k]});
            if (preferred_[s][k])
                sets[s].preferred.push_back({keys_[k], preferred_[s][k]});
        }
    }
    return sets;
}

// Sets come newest first, each with its ranks sorted by key and no key twice. read() accepts from
// 1 to 64 sets. A rank of 0 would read back as no rank.
void RankHistory::write(const std::filesystem::path& file, std::span<const HistorySet> sets)
{
    std::vector<std::uint64_t> keys;
    for (const auto& set : sets) {
        for (const auto* ranked : {&set.world, &set.preferred}) {
            for (const auto& r : *ranked)
                keys.push_back(r.key);
        }
    }
    // The union of all the sets' keys, each once: the columns share it, and read() refuses a
    // repeated key.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Each block as its unpacked size, its packed size and the packed bytes.
    std::string body;
    const auto addBlock = [&body](const std::string& raw) {
        const auto packed = pack(raw);
        const std::uint64_t sizes[2] = {raw.size(), packed.size()};
        body.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
        body += packed;
    };
    {
        std::string raw;
        std::uint64_t previous = 0;
        for (const auto key : keys) {
            // Differences are small numbers and pack into fewer bytes: keys 5, 9 and 300 are
            // stored as 5, 4 and 291.
            putVarint(raw, key - previous);
            previous = key;
        }
        addBlock(raw);
    }
    // A column walks the keys and the set's ranks, both sorted by key, side by side.
    const auto column = [&keys](const std::vector<HistorySet::Ranked>& ranked) {
        std::string raw;
        raw.reserve(keys.size() + 2 * ranked.size());
        auto it = ranked.begin();
        for (const auto key : keys) {
            // `it` moves on only at a match. Every key of the set is in `keys`, so it cannot be
            // left behind: keys 5, 9, 12 with only 9 ranked third give 0, 3, 0.
            const bool here = it != ranked.end() && it->key == key;
            putVarint(raw, here ? it->rank : 0);
            it += here;
        }
        return raw;
    };
    for (const auto& set : sets) {
        // The order of these three blocks is the order in which read() takes them.
        addBlock(infoText(set.info));
        addBlock(column(set.world));
        addBlock(column(set.preferred));
    }

    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.version = formatVersion;
    header.headerSize = sizeof header;
    header.setCount = std::uint32_t(sets.size());
    header.keyCount = std::uint32_t(keys.size());
    header.fileSize = sizeof header + body.size();
    // Last, because it covers the other fields of the header.
    header.checksum = checksumWith(header, XXH3_64bits(body.data(), body.size()));

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno, std::generic_category(),
                                file.string() + ": cannot write the rank history");
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(body.data(), std::streamsize(body.size()));
    // Pushes out what is still buffered, so that a full disk shows in the check below and not
    // unnoticed in the destructor.
    out.flush();
    if (!out)
        throw std::system_error(errno, std::generic_category(),
                                file.string() + ": cannot write the rank history");
}

// First half of recording a set: takes ranks, counts and bucket bounds from the store, to be
// written by keep(). If no country has the preferred code, the preferred ranks stay empty.
void HistoryKeeper::take(const RankStore& store, const std::string& preferredCountry)
{
    newest_ = {};
    newest_.world = byKey(store.world());
    newest_.info["preferred"] = preferredCountry;
    newest_.info["world.count"] = std::to_string(store.world().size());
    for (const auto& country : store.countries()) {
        newest_.info[country.code + ".count"] = std::to_string(country.list.size());
        if (!country.list.bucketBounds().empty())
            newest_.info["buckets." + country.code] = formatBuckets(country.list.bucketBounds());
        if (country.code == preferredCountry)
            newest_.preferred = byKey(country.list);
    }
}

// Second half, after take(): it moves newest_ out, so each call needs a take() before it. The old
// history is read from `inUse` and the new one written to `folder`.
void HistoryKeeper::keep(const std::filesystem::path& inUse, const std::filesystem::path& folder,
                         unsigned sets)
{
    // emplace leaves existing keys alone, so what take() recorded wins over the folder's info.
    for (const auto& [key, value] : ListFolder::info(folder))
        newest_.info.emplace(key, value);
    std::vector<HistorySet> kept;
    kept.push_back(std::move(newest_));
    const auto previous = inUse / historyFileName;
    std::error_code ec;
    // The newest set is kept even when `sets` is 0 or 1; the old file is then not read. With `ec`,
    // a failed lookup counts as no history instead of throwing.
    if (sets > 1 && std::filesystem::exists(previous, ec)) {
        try {
            auto older = RankHistory::read(previous).sets();
            if (!older.empty() && sameData(kept.front().info, older.front().info))
                older.erase(older.begin());
            for (auto& set : older) {
                // The older sets come newest first, so the oldest are the ones dropped.
                if (kept.size() >= sets)
                    break;
                // Kept for another preferred country: its world ranks still compare, those not.
                if (set.info["preferred"] != kept.front().info["preferred"])
                    set.preferred.clear();
                kept.push_back(std::move(set));
            }
        } catch (const HistoryError& e) {
            std::cerr << "quorvane-rankd: " << previous.string() << " " << e.what()
                      << "; the rank history starts again from this set\n";
        }
    }
    RankHistory::write(folder / historyFileName, kept);
    // Leaves the moved-from set in a known, empty state.
    newest_ = {};
}

} // namespace rankd
