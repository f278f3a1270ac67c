// SPDX-License-Identifier: GPL-3.0-or-later
#include "ranklist.h"

#include "domain.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

namespace rankd {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Some exporters quote every field.
std::string_view unquote(std::string_view s)
{
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = trim(s.substr(1, s.size() - 2));
    return s;
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    for (;;) {
        const auto comma = line.find(',');
        fields.push_back(unquote(line.substr(0, comma)));
        if (comma == std::string_view::npos)
            return;
        line.remove_prefix(comma + 1);
    }
}

char lowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerChar);
    return out;
}

bool isAllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasLetter(std::string_view s)
{
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Where rank and name stand; a header row may say, as Majestic's "GlobalRank,...,Domain,..." and
// CrUX's "origin,rank" do.
struct Columns
{
    std::size_t rank = 0;
    std::size_t name = 1;
    bool origins = false;
};

std::optional<Columns> columnsFromHeader(const std::vector<std::string_view>& fields)
{
    Columns cols;
    bool rankFound = false;
    bool nameFound = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto name = lower(fields[i]);
        if (!nameFound && (name == "domain" || name == "origin")) {
            cols.name = i;
            cols.origins = name == "origin";
            nameFound = true;
        } else if (!rankFound && name.find("rank") != std::string::npos) {
            cols.rank = i;
            rankFound = true;
        }
    }
    if (!nameFound)
        return std::nullopt;
    return cols;
}

// Lists that are not CSV text at all get one plain message instead of a complaint about line 1.
void checkIsText(std::string_view t, const std::string& name)
{
    if (t.starts_with("\xFF\xFE") || t.starts_with("\xFE\xFF"))
        throw ListError(name + ": the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV");
    const auto head = t.substr(0, 4096);
    if (const auto nul = head.find('\0'); nul != std::string_view::npos) {
        std::size_t evenNul = 0;
        std::size_t oddNul = 0;
        for (std::size_t i = 0; i < head.size(); ++i)
            (i % 2 ? oddNul : evenNul) += head[i] == '\0';
        if (std::max(evenNul, oddNul) * 2 >= head.size() / 2 &&
            std::min(evenNul, oddNul) * 8 < head.size() / 2)
            throw ListError(name + ": the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV");
        throw ListError(name + ": holds binary data, not CSV text (a damaged or unsupported archive?)");
    }
    auto start = t.substr(t.starts_with("\xEF\xBB\xBF") ? 3 : 0, 256);
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'))
        start.remove_prefix(1);
    if (start.starts_with("<"))
        throw ListError(name + ": this is a web page (HTML or XML), not a CSV list; was an error page "
                               "saved in place of the list?");
    if (t.find('\0') != std::string_view::npos)
        throw ListError(name + ": holds binary data, not CSV text");
}

// The host of an origin ("https://www.example.com:8443"), lower-cased when it is plain ASCII.
std::optional<std::string_view> originHost(std::string_view origin)
{
    const auto sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return std::nullopt;
    auto host = origin.substr(sep + 3);
    host = host.substr(0, host.find_first_of(":/?#"));
    if (host.empty())
        return std::nullopt;
    return host;
}

} // namespace

RankList RankList::load(const std::filesystem::path& file, const ReadLimits& limits)
{
    return parse(readListFile(file, limits), file.string());
}

RankList RankList::parse(std::string text, const std::string& name)
{
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw ListError(name + ": too large for one list");
    checkIsText(text, name);
    RankList list;
    const std::string_view t = text;
    const auto rows = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
    list.entries_.reserve(rows);
    list.slots_.assign(std::bit_ceil(std::max<std::size_t>(rows * 4 / 3 + 1, 16)), Slot{});
    // Every row holds a rank, a comma and a line break besides its name, so the names with their
    // NULs fit in the text's size: one allocation, never a copy while growing.
    list.names_.reserve(text.size());

    Columns cols;
    bool dataSeen = false;
    std::vector<std::string_view> fields;
    std::string scratch;
    std::size_t pos = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t lineNo = 1; pos <= t.size(); ++lineNo) {
        const auto end = std::min(t.find('\n', pos), t.size());
        const std::string_view line = trim(t.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const auto fail = [&](const std::string& what) {
            throw ListError(name + ":" + std::to_string(lineNo) + ": " + what);
        };
        if (line.find(',') == std::string_view::npos)
            fail("missing comma: expected \"rank,domain\", got \"" + printable(line) + "\"");
        splitFields(line, fields);
        if (!dataSeen && !isAllDigits(fields[0]) && hasLetter(line)) {
            if (const auto header = columnsFromHeader(fields)) {
                cols = *header;
                list.bucketed_ = cols.origins;
                // An origin may add its registrable domain as a second entry: reserve for that
                // now, before the first, rather than move the entries when they outgrow one a row.
                if (cols.origins)
                    list.entries_.reserve(rows + rows / 2);
                dataSeen = true;
                continue;
            }
        }
        dataSeen = true;
        if (std::max(cols.rank, cols.name) >= fields.size())
            fail(std::string("too few fields: expected rank and ") + (cols.origins ? "origin" : "domain") +
                 ", got \"" + printable(line) + "\"");
        const auto rankText = fields[cols.rank];
        const auto nameText = fields[cols.name];

        std::uint64_t rank = 0;
        if (!isAllDigits(rankText))
            fail("rank \"" + printable(rankText) + "\" is not a whole number");
        const auto [ptr, ec] = std::from_chars(rankText.data(), rankText.data() + rankText.size(), rank);
        if (ec != std::errc() || rank > std::numeric_limits<std::uint32_t>::max())
            fail("rank " + printable(rankText) + " is too large");
        if (rank == 0)
            fail("rank 0: ranks start at 1");
        if (nameText.empty())
            fail(cols.origins ? "empty origin" : "empty domain");
        const auto rank32 = static_cast<std::uint32_t>(rank);

        std::string_view raw = nameText;
        if (cols.origins) {
            const auto host = originHost(nameText);
            if (!host)
                fail("\"" + printable(nameText) + "\" is not an origin such as https://www.example.com");
            raw = *host;
        }
        // Lists are lower-case ASCII almost always: copy straight into the name buffer.
        const auto offset = static_cast<std::uint32_t>(list.names_.size());
        for (char c : raw)
            list.names_ += lowerChar(c);
        while (list.names_.size() > offset && list.names_.back() == '.')
            list.names_.pop_back();
        auto length = static_cast<std::uint32_t>(list.names_.size() - offset);
        if (!isNormalHostName(std::string_view(list.names_).substr(offset))) {
            list.names_.resize(offset);
            // A URL or a name with a port means the wrong column or the wrong file, not a domain.
            const bool hostOnly = raw.find_first_of(":/?#@ \t") == std::string_view::npos;
            const auto normal = hostOnly ? normaliseDomain(raw) : std::nullopt;
            if (!normal)
                fail("\"" + printable(nameText) + "\" is not a " +
                     (cols.origins ? "host name" : "domain name"));
            list.names_ += *normal;
            length = static_cast<std::uint32_t>(normal->size());
        }
        list.names_ += '\0';
        if (!cols.origins) {
            list.insertStored(offset, length, rank32, true);
            continue;
        }
        // An origin counts for its registrable domain too, a suffix of the host that shares its
        // bytes. www.example.com is not kept beside example.com: lookups try "www." off and on.
        scratch.assign(list.names_.data() + offset, length);
        const auto registrable = registrableDomain(scratch);
        const auto regLength = static_cast<std::uint32_t>(registrable.size());
        if (regLength != 0 && regLength + 4 == length && scratch.starts_with("www.")) {
            list.names_.erase(offset, 4);
            list.insertStored(offset, regLength, rank32, true);
            continue;
        }
        const auto hostOffset = list.insertStored(offset, length, rank32, true).offset;
        if (regLength != 0 && regLength < length)
            list.insertStored(hostOffset + (length - regLength), regLength, rank32, false);
    }
    if (list.entries_.empty())
        throw ListError(name + ": no ranked domains in the list");
    text = std::string();
    // Only worth a copy when much is left over, as with origins ("https://" and a bucket per row).
    if (list.names_.capacity() > list.names_.size() + list.names_.size() / 4)
        list.names_.shrink_to_fit();
    if (list.entries_.capacity() > list.entries_.size() + list.entries_.size() / 4)
        list.entries_.shrink_to_fit();
    return list;
}

void RankList::add(std::string_view domain, std::uint32_t rank)
{
    if (slots_.empty())
        slots_.assign(16, Slot{});
    const auto offset = static_cast<std::uint32_t>(names_.size());
    names_ += domain;
    names_ += '\0';
    insertStored(offset, static_cast<std::uint32_t>(domain.size()), rank, true);
}

RankList::Entry& RankList::insertStored(std::uint32_t offset, std::uint32_t length, std::uint32_t rank,
                                        bool freshCopy)
{
    const std::string_view domain(names_.data() + offset, length);
    auto& slot = slotFor(domain);
    if (slot.entry != 0) {
        auto& known = entries_[slot.entry - 1];
        known.rank = std::min(known.rank, rank);
        // A name just copied to the end is not needed twice.
        if (freshCopy)
            names_.resize(offset);
        return known;
    }
    entries_.push_back({offset, rank});
    slot = {static_cast<std::uint32_t>(entries_.size()), checkOf(std::hash<std::string_view>{}(domain))};
    // Up to three quarters full: linear probes stay short, and the index small.
    if (entries_.size() * 4 > slots_.size() * 3)
        grow();
    return entries_.back();
}

void RankList::grow()
{
    std::vector<Slot> old(slots_.size() * 2, Slot{});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const auto& s : old) {
        if (s.entry == 0)
            continue;
        const auto hash = std::hash<std::string_view>{}(domainOf(entries_[s.entry - 1]));
        std::size_t i = hash & mask;
        while (slots_[i].entry != 0)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

RankList::Slot& RankList::slotFor(std::string_view domain)
{
    return const_cast<Slot&>(std::as_const(*this).slotFor(domain));
}

const RankList::Slot& RankList::slotFor(std::string_view domain) const
{
    const std::size_t hash = std::hash<std::string_view>{}(domain);
    const std::uint32_t check = checkOf(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& slot = slots_[i];
        if (slot.entry == 0 || (slot.check == check && storedNameIs(entries_[slot.entry - 1], domain)))
            return slot;
    }
}

std::optional<std::uint32_t> RankList::find(std::string_view domain) const
{
    if (slots_.empty())
        return std::nullopt;
    const auto& slot = slotFor(domain);
    if (slot.entry == 0)
        return std::nullopt;
    return entries_[slot.entry - 1].rank;
}

void RankList::rankWithinBuckets(const RankList* world)
{
    if (!bucketed_)
        return;
    constexpr auto unknown = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> worldRank(entries_.size(), unknown);
    if (world) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            worldRank[i] = findWithWww(*world, domainOf(entries_[i])).value_or(unknown);
    }
    std::vector<std::uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Stable: within a bucket and among names the world list lacks, the file's order stands.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::pair(entries_[a].rank, worldRank[a]) < std::pair(entries_[b].rank, worldRank[b]);
    });
    for (std::size_t place = 0; place < order.size(); ++place)
        entries_[order[place]].rank = static_cast<std::uint32_t>(place + 1);
    bucketed_ = false;
}

std::optional<std::uint32_t> findWithWww(const RankList& list, std::string_view domain)
{
    if (auto rank = list.find(domain))
        return rank;
    constexpr std::string_view www = "www.";
    if (domain.starts_with(www))
        return list.find(domain.substr(www.size()));
    // Host names are at most 253 characters; anything longer is not listed anyway.
    char withWww[4 + 256];
    if (domain.size() > 256)
        return std::nullopt;
    std::memcpy(withWww, www.data(), www.size());
    std::memcpy(withWww + www.size(), domain.data(), domain.size());
    return list.find(std::string_view(withWww, www.size() + domain.size()));
}

} // namespace rankd
