// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankindex.h"

#include "platform/filebytes.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace rankd {
namespace {

// Layout, little-endian, every section at a multiple of 8:
//   Header
//   names:   the text of every name, one after another
//   offsets: nameCount + 1 u32, where each name starts in the text (the last: the text's end)
//   table:   tableSlots u32, an open-addressing hash table of name index + 1 (0: free),
//            placed by XXH3-64 of the name, probed linearly
//   lists:   listCount ListRecord, the world list first
//   entries: each list's Entry array, sorted by name index
//   top:     for the world list's coveredTop best domains, best first, one byte a country list:
//            1 where that list knows the domain (the start-up figure, without reading every list)
// The checksum covers the header (with the checksum field zero) and everything after it.
constexpr char magic[8] = {'Q', 'V', 'R', 'I', 'D', 'X', '\r', '\n'};
// Both open() and the constructor refuse any other number, so a change of layout needs a new one.
constexpr std::uint32_t formatVersion = 1;
// How many of the world list's best domains the top section covers: the start-up line's figure.
constexpr std::size_t topCovered = 1000;

// Goes to and from the file as raw bytes, so the order and width of the fields are the format
// itself.
struct Header
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t headerSize;
    std::uint64_t fileSize;
    std::uint64_t checksum;
    std::uint32_t nameCount;
    std::uint32_t tableSlots;
    std::uint32_t listCount;
    std::uint32_t reserved;
    std::uint64_t textOffset;
    std::uint64_t textSize;
    std::uint64_t offsetsOffset;
    std::uint64_t tableOffset;
    std::uint64_t listsOffset;
    std::uint64_t topOffset;
    // Rows in the top section, fewer than topCovered when the world list is shorter.
    std::uint32_t topCount;
    std::uint32_t reserved2;
};

struct ListRecord
{
    char code[2]; // "\0\0" for the world list
    std::uint16_t reserved;
    std::uint32_t entryCount;
    std::uint64_t entriesOffset;
};

// The name here is a dense index into the offsets section, not the id that the NameTable uses.
struct Entry
{
    std::uint32_t name;
    std::uint32_t rank;
};

// These sizes are the sums of the fields, so there are no padding bytes with unspecified values to
// end up in the file or its checksum.
static_assert(sizeof(Header) == 104 && sizeof(ListRecord) == 16 && sizeof(Entry) == 8);
static_assert(std::endian::native == std::endian::little, "the index is written as it lies in memory");

// writeIndex and findName must place names by the same hash, or a search would begin at the wrong
// slot.
std::uint64_t hashOf(std::string_view name)
{
    return XXH3_64bits(name.data(), name.size());
}

struct HashStateFree
{
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
using HashState = std::unique_ptr<XXH3_state_t, HashStateFree>;

// The checksum of a header and the XXH3-64 of what follows it.
std::uint64_t checksumWith(Header header, std::uint64_t bodyHash)
{
    header.checksum = 0;
    // With the body's hash as the seed, one number depends on both the header and all that follows
    // it.
    return XXH3_64bits_withSeed(&header, sizeof header, bodyHash);
}

// Rounds up to a multiple of 8: 13 + 7 = 20, which becomes 16 once the low three bits are cleared,
// while 16 stays 16.
std::uint64_t padded(std::uint64_t n)
{
    return (n + 7) & ~std::uint64_t{7};
}

// Writes sections one after another, hashing what follows the header.
class SectionWriter
{
public:
    explicit SectionWriter(const std::filesystem::path& file) : file_(file), out_(file, std::ios::binary)
    {
        if (!out_)
            throw std::system_error(errno, std::generic_category(),
                                    file.string() + ": cannot write the index");
        XXH3_64bits_reset(state_.get());
        // Holds the header's place until the offsets and the checksum are known. It goes around
        // put(), since the running hash covers only what follows the header.
        const Header blank{};
        out_.write(reinterpret_cast<const char*>(&blank), sizeof blank);
        at_ = sizeof blank;
    }

    std::uint64_t at() const { return at_; }

    template <typename T> void write(std::span<const T> items) { put(items.data(), items.size_bytes()); }
    // A failed write is not reported here: the stream stays in its failed state, and finish()
    // throws for it.
    void put(const void* data, std::size_t size)
    {
        out_.write(static_cast<const char*>(data), std::streamsize(size));
        XXH3_64bits_update(state_.get(), data, size);
        at_ += size;
    }
    // The zeros go through put(), because the reader hashes every byte after the header, padding
    // included.
    void align()
    {
        static constexpr char zeros[8] = {};
        put(zeros, padded(at_) - at_);
    }

    void finish(Header header)
    {
        // Set before the checksum is taken, because the checksum covers this field too.
        header.fileSize = at_;
        header.checksum = checksumWith(header, XXH3_64bits_digest(state_.get()));
        out_.seekp(0);
        out_.write(reinterpret_cast<const char*>(&header), sizeof header);
        out_.flush();
        if (!out_)
            throw std::system_error(errno, std::generic_category(),
                                    file_.string() + ": cannot write the index");
    }

private:
    std::filesystem::path file_;
    std::ofstream out_;
    HashState state_{XXH3_createState()};
    std::uint64_t at_ = 0;
};

// XXH3-64 of the file after the header, read in pieces: a whole mapped file would count against
// the service's memory for as long as it runs.
std::uint64_t checksumOf(const ReadOnlyFile& file, std::uint64_t from, std::uint64_t to)
{
    const HashState state(XXH3_createState());
    XXH3_64bits_reset(state.get());
    std::vector<char> buffer(1 << 20);
    while (from < to) {
        const auto want = std::size_t(std::min<std::uint64_t>(buffer.size(), to - from));
        std::error_code error;
        // A read may return less than was asked for, so the loop moves on by what it got. Nothing
        // at all before the end means that the file is shorter than expected.
        const auto got = file.readAt(from, buffer.data(), want, error);
        if (error || got == 0)
            throw IndexError("cannot be read: " + (error ? error.message() : std::string("cut short")));
        XXH3_64bits_update(state.get(), buffer.data(), got);
        from += got;
    }
    return XXH3_64bits_digest(state.get());
}

} // namespace

// Pointers into the index's bytes, which they do not own: the bytes must stay in place as long as
// the store does. Only the header is a copy.
struct IndexedStore::Layout
{
    Header header{};
    const char* text = nullptr;
    const std::uint32_t* offsets = nullptr;
    const std::uint32_t* table = nullptr;
    struct List
    {
        const Entry* entries = nullptr;
        std::uint32_t count = 0;
    };
    // The world list is at 0, and the country at l has its code in codes_[l - 1].
    std::vector<List> lists;
    const std::uint8_t* top = nullptr;
};

class IndexedStore::Mapping : public FileBytes
{
public:
    using FileBytes::FileBytes;
};

namespace {

// The lists in the order the index keeps them: the world list, then each country's.
std::vector<const RankList*> indexedLists(const RankStore& store)
{
    std::vector<const RankList*> lists{&store.world()};
    for (const auto& country : store.countries())
        lists.push_back(&country.list);
    return lists;
}

// Every name of the lists by id, each once: a name's place here is its dense index. Each list,
// sorted by id, then comes out sorted by index too.
std::vector<std::uint32_t> namesInIdOrder(const std::vector<const RankList*>& lists, const NameTable* table)
{
    std::vector<std::uint32_t> ids;
    for (const auto* list : lists) {
        if (list->size() > 0 && list->names().get() != table)
            throw IndexError("the lists do not share one table of names");
        list->forEachId([&](std::uint32_t id, std::uint32_t) { ids.push_back(id); });
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() >= std::numeric_limits<std::uint32_t>::max())
        throw IndexError("too many names for the index");
    return ids;
}

// The names' text, where each starts in it, and the hash table that finds a name's index.
void writeNames(SectionWriter& out, Header& header, const NameTable& table,
                const std::vector<std::uint32_t>& ids)
{
    header.textOffset = out.at();
    std::vector<std::uint32_t> offsets;
    offsets.reserve(ids.size() + 1);
    std::vector<std::uint32_t> slots(header.tableSlots, 0);
    const std::uint32_t mask = header.tableSlots - 1;
    std::uint64_t textSize = 0;
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
        const auto name = table.name(ids[i]);
        offsets.push_back(std::uint32_t(textSize));
        out.put(name.data(), name.size());
        textSize += name.size();
        if (textSize > std::numeric_limits<std::uint32_t>::max())
            throw IndexError("too much name text for the index");
        auto slot = std::uint32_t(hashOf(name)) & mask;
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = i + 1;
    }
    offsets.push_back(std::uint32_t(textSize));
    header.textSize = textSize;
    out.align();
    header.offsetsOffset = out.at();
    out.write(std::span<const std::uint32_t>(offsets));
    out.align();
    header.tableOffset = out.at();
    out.write(std::span<const std::uint32_t>(slots));
    out.align();
}

// A record for each list, then each list's (name index, rank) entries.
void writeRanks(SectionWriter& out, Header& header, const RankStore& store,
                const std::vector<const RankList*>& lists, const std::vector<std::uint32_t>& ids)
{
    header.listsOffset = out.at();
    std::vector<ListRecord> records(lists.size());
    std::uint64_t entriesAt = header.listsOffset + records.size() * sizeof(ListRecord);
    for (std::size_t l = 0; l < lists.size(); ++l) {
        if (l > 0)
            std::memcpy(records[l].code, store.countries()[l - 1].code.data(), 2);
        records[l].entryCount = std::uint32_t(lists[l]->size());
        records[l].entriesOffset = entriesAt;
        entriesAt += records[l].entryCount * sizeof(Entry);
    }
    out.write(std::span<const ListRecord>(records));
    std::vector<Entry> entries;
    for (const auto* list : lists) {
        entries.clear();
        auto next = ids.begin();
        list->forEachId([&](std::uint32_t id, std::uint32_t rank) {
            next = std::lower_bound(next, ids.end(), id);
            entries.push_back({std::uint32_t(next - ids.begin()), rank});
        });
        out.write(std::span<const Entry>(entries));
    }
}

// For the start-up figure: which countries rank each of the world list's best.
void writeTopCoverage(SectionWriter& out, Header& header, const RankStore& store)
{
    const auto top = store.world().best(topCovered);
    header.topCount = std::uint32_t(top.size());
    out.align();
    header.topOffset = out.at();
    std::vector<std::uint8_t> known(store.countries().size());
    for (const auto& name : top) {
        for (std::size_t c = 0; c < known.size(); ++c)
            known[c] = findWithWww(store.countries()[c].list, name).has_value();
        out.write(std::span<const std::uint8_t>(known));
    }
}

} // namespace

void writeIndex(const RankStore& store, const std::filesystem::path& file)
{
    const auto lists = indexedLists(store);
    const auto& table = store.world().names();
    if (!table)
        throw IndexError("no world list to index");
    const auto ids = namesInIdOrder(lists, table.get());

    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.version = formatVersion;
    header.headerSize = sizeof(Header);
    header.nameCount = std::uint32_t(ids.size());
    header.listCount = std::uint32_t(lists.size());
    header.tableSlots =
        std::bit_ceil(std::max<std::uint32_t>(16, header.nameCount + header.nameCount / 2 + 1));

    SectionWriter out(file);
    writeNames(out, header, *table, ids);
    writeRanks(out, header, store, lists, ids);
    writeTopCoverage(out, header, store);
    out.finish(header);
}

// Checks the format and the checksum with plain reads, and only then maps the file. The
// constructor is told not to verify the checksum again, but repeats the header checks, as
// fromBytes comes to it without them.
std::shared_ptr<const IndexedStore> IndexedStore::open(const std::filesystem::path& file,
                                                       const CountryNames& names, CountryRule rule)
{
    std::error_code error;
    const ReadOnlyFile in(file, error);
    if (error)
        throw IndexError("cannot be opened: " + error.message());
    const auto fileSize = in.size(error);
    if (error || fileSize < sizeof(Header))
        throw IndexError("is cut short");
    const auto size = std::size_t(fileSize);
    Header header{};
    if (in.readAt(0, &header, sizeof header, error) != sizeof header)
        throw IndexError("is cut short");
    // What a header says of the format goes first: another version's layout has another checksum.
    if (std::memcmp(header.magic, magic, sizeof magic) != 0)
        throw IndexError("is not an index of quorvane-rankd");
    if (header.version != formatVersion)
        throw IndexError("has format " + std::to_string(header.version) + ", this version reads format " +
                         std::to_string(formatVersion));
    // Checked here, streamed from the file; the mapping then needs no pass over all of it.
    if (header.fileSize == size && header.headerSize == sizeof(Header) &&
        checksumWith(header, checksumOf(in, sizeof(Header), size)) != header.checksum)
        throw IndexError("is damaged (its checksum does not match)");
    // A file whose header gives another size arrives here without a checksum pass, and the
    // constructor then refuses it for that size.
    auto mapping = std::make_unique<Mapping>(in, size, error);
    if (error)
        throw IndexError("cannot be mapped: " + error.message());
    // Taken before the mapping is moved into the call below.
    const auto bytes = mapping->bytes();
    return std::shared_ptr<const IndexedStore>(
        new IndexedStore(std::move(mapping), bytes, names, std::move(rule), false));
}

// Makes no mapping: the store reads the caller's bytes where they are, so they must outlive it.
// Section offsets are checked relative to their start, so they must also begin at an address
// aligned for 32-bit integers.
std::shared_ptr<const IndexedStore> IndexedStore::fromBytes(std::span<const std::byte> bytes,
                                                            const CountryNames& names, CountryRule rule,
                                                            bool verifyChecksum)
{
    return std::shared_ptr<const IndexedStore>(
        new IndexedStore(nullptr, bytes, names, std::move(rule), verifyChecksum));
}

IndexedStore::IndexedStore(std::unique_ptr<Mapping> mapping, std::span<const std::byte> bytes,
                           const CountryNames& names, CountryRule rule, bool verifyChecksum)
    : mapping_(std::move(mapping)), bytes_(bytes), layout_(std::make_unique<Layout>()), rule_(std::move(rule))
{
    auto& header = layout_->header;
    if (bytes.size() < sizeof(Header))
        throw IndexError("is cut short");
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, magic, sizeof magic) != 0)
        throw IndexError("is not an index of quorvane-rankd");
    if (header.version != formatVersion)
        throw IndexError("has format " + std::to_string(header.version) + ", this version reads format " +
                         std::to_string(formatVersion));
    if (header.headerSize != sizeof(Header) || header.fileSize != bytes.size())
        throw IndexError(header.fileSize > bytes.size() ? "is cut short" : "has a damaged header");
    if (verifyChecksum && checksumWith(header, XXH3_64bits(bytes.data() + sizeof(Header),
                                                           bytes.size() - sizeof(Header))) != header.checksum)
        throw IndexError("is damaged (its checksum does not match)");

    // Every section within the file and aligned for its items; what they hold is checked at use.
    const auto within = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t itemSize) {
        return offset >= sizeof(Header) && offset % 8 == 0 && offset <= bytes.size() &&
               count <= (bytes.size() - offset) / itemSize;
    };
    if (!within(header.textOffset, header.textSize, 1) ||
        !within(header.offsetsOffset, std::uint64_t(header.nameCount) + 1, 4) ||
        !std::has_single_bit(header.tableSlots) || header.tableSlots <= header.nameCount ||
        !within(header.tableOffset, header.tableSlots, 4) || header.listCount == 0 ||
        !within(header.listsOffset, header.listCount, sizeof(ListRecord)) ||
        !within(header.topOffset, std::uint64_t(header.topCount) * (header.listCount - 1), 1))
        throw IndexError("has a damaged header");
    const auto* base = reinterpret_cast<const char*>(bytes.data());
    layout_->text = base + header.textOffset;
    layout_->offsets = reinterpret_cast<const std::uint32_t*>(base + header.offsetsOffset);
    layout_->table = reinterpret_cast<const std::uint32_t*>(base + header.tableOffset);
    layout_->top = reinterpret_cast<const std::uint8_t*>(base + header.topOffset);
    for (std::uint32_t l = 0; l < header.listCount; ++l) {
        ListRecord record{};
        std::memcpy(&record, base + header.listsOffset + l * sizeof(ListRecord), sizeof record);
        if (!within(record.entriesOffset, record.entryCount, sizeof(Entry)))
            throw IndexError("has a damaged list");
        layout_->lists.push_back(
            {reinterpret_cast<const Entry*>(base + record.entriesOffset), record.entryCount});
        if (l == 0)
            continue;
        const std::string code(record.code, 2);
        const auto letter = [](char c) {
            return c >= 'A' && c <= 'Z';
        };
        if (!letter(code[0]) || !letter(code[1]))
            throw IndexError("has a damaged list");
        const auto* name = names.find(code);
        codes_.push_back(code);
        countryNames_.push_back(name ? *name : code);
    }
    // The start-up figure comes from the top section alone: it covers the world list's best, as
    // many as the figure counts, or the whole list when that is shorter.
    const std::uint64_t worldCount = layout_->lists[0].count;
    if (header.topCount > worldCount)
        throw IndexError("has a damaged header");
    if (header.topCount < std::min<std::uint64_t>(topCovered, worldCount))
        throw IndexError("holds the start-up figure for the best " + std::to_string(header.topCount) +
                         " of its " + std::to_string(worldCount) + " domains only");
}

IndexedStore::~IndexedStore() = default;

// Gives a view into the index's bytes, or an empty one if the index or its offsets are out of
// range. Reading index + 1 is within the section, which has one offset more than there are names.
std::string_view IndexedStore::nameAt(std::uint32_t index) const
{
    const auto& header = layout_->header;
    if (index >= header.nameCount)
        return {};
    const auto begin = layout_->offsets[index];
    const auto end = layout_->offsets[index + 1];
    // The constructor checks where the offsets lie, not their values, so a bad pair is caught here
    // before it can lead outside the text.
    if (begin > end || end > header.textSize)
        return {};
    return {layout_->text + begin, end - begin};
}

// The table holds no hashes, so each taken slot on the way is compared by its text. A damaged
// value gives an empty name, which matches nothing that lookup asks for, as it passes no empty
// names.
std::uint32_t IndexedStore::findName(std::string_view name) const
{
    const auto slots = layout_->header.tableSlots;
    const std::uint32_t mask = slots - 1;
    auto slot = std::uint32_t(hashOf(name)) & mask;
    // Bounded, in case a damaged table has no free slot.
    for (std::uint32_t probes = 0; probes < slots; ++probes, slot = (slot + 1) & mask) {
        const auto value = layout_->table[slot];
        // The writer would have put the name in this free slot, so it is in no later one.
        if (value == 0)
            return noName;
        if (nameAt(value - 1) == name)
            return value - 1;
    }
    return noName;
}

// A binary search by name index, which works because each list's entries are sorted by it. The
// caller must pass a list number that exists.
std::optional<std::uint32_t> IndexedStore::rankIn(std::size_t list, std::uint32_t name) const
{
    if (name == noName)
        return std::nullopt;
    const auto& l = layout_->lists[list];
    const auto* end = l.entries + l.count;
    const auto* it = std::lower_bound(l.entries, end, name,
                                      [](const Entry& e, std::uint32_t wanted) { return e.name < wanted; });
    // lower_bound stops at the first entry that is not less, which may belong to another name.
    if (it == end || it->name != name)
        return std::nullopt;
    return it->rank;
}

Ranking IndexedStore::lookup(std::string_view domain) const
{
    Ranking result;
    if (domain.empty() || domain.size() > NameTable::maxLength)
        return result;
    // The name and its form with "www." off or on, each found once for all lists.
    const auto name = findName(domain);
    WwwBuffer buffer;
    const auto otherForm = otherWwwForm(domain, buffer);
    const auto other = otherForm.empty() ? noName : findName(otherForm);
    // The choice is made for each list separately, and the form asked for wins even over a better
    // rank: a list with the domain at 5 and its other form at 3 gives 5.
    const auto rankOf = [&](std::size_t list) {
        auto rank = rankIn(list, name);
        return rank ? rank : rankIn(list, other);
    };
    result.world = rankOf(0);
    for (std::size_t l = 1; l < layout_->lists.size(); ++l) {
        if (const auto rank = rankOf(l))
            result.countries.push_back({codes_[l - 1], countryNames_[l - 1], *rank});
    }
    // The rule sees the matches only once all are collected, in file order. The world rank is not
    // passed to it.
    rule_.apply(result.countries);
    return result;
}

double IndexedStore::countryCoverage(std::size_t first) const
{
    // The top section, checked when the index was opened, holds the best the figure counts.
    const std::size_t n = std::min<std::size_t>(first, layout_->header.topCount);
    if (n == 0)
        return 0;
    const std::size_t countries = codes_.size();
    std::size_t covered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto* known = layout_->top + i * countries;
        bool any = false;
        for (std::size_t c = 0; c < countries; ++c)
            any = any || (known[c] != 0 && (rule_.anyCountry || codes_[c] == rule_.preferred));
        covered += any;
    }
    return double(covered) / double(n);
}

std::size_t IndexedStore::worldSize() const
{
    // List 0 exists, since the constructor refuses an index without lists.
    return layout_->lists[0].count;
}

std::vector<std::string> IndexedStore::countryCodes() const
{
    return codes_;
}

} // namespace rankd
