// SPDX-License-Identifier: GPL-3.0-or-later
#include "ranklist.h"

#include "domain.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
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

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = line.find(',');
        fields.push_back(unquote(line.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool isAllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where rank and domain stand; a header row may say, as Majestic's "GlobalRank,...,Domain,..." does.
struct Columns
{
    std::size_t rank = 0;
    std::size_t domain = 1;
};

Columns columnsFromHeader(const std::vector<std::string_view>& fields)
{
    Columns cols;
    bool rankFound = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto name = lower(fields[i]);
        if (name == "domain")
            cols.domain = i;
        else if (!rankFound && name.find("rank") != std::string::npos) {
            cols.rank = i;
            rankFound = true;
        }
    }
    return cols;
}

std::string printable(std::string_view s)
{
    constexpr std::size_t shown = 40;
    std::string out(s.substr(0, shown));
    std::replace_if(
        out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    if (s.size() > shown)
        out += "...";
    return out;
}

} // namespace

RankList RankList::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ListError(file.string() + ": cannot open: " + std::strerror(errno));
    if (std::error_code ec; !std::filesystem::is_regular_file(file, ec))
        throw ListError(file.string() + ": cannot read: not a regular file");
    std::string text;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0)
        throw ListError(file.string() + ": cannot read (not a regular file?)");
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw ListError(file.string() + ": cannot read: " + std::strerror(errno));
    return parse(std::move(text), file.string());
}

RankList RankList::parse(std::string text, const std::string& name)
{
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw ListError(name + ": too large for one list");
    RankList list;
    list.text_ = std::move(text);
    std::string& t = list.text_;

    const auto rows = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
    list.entries_.reserve(rows);
    // At most half full, so probes stay short.
    list.slots_.assign(std::bit_ceil(rows * 2), Slot{});

    // Names that only IDNA makes usable go after the file text, so offsets stay valid.
    std::string converted;
    std::vector<std::pair<std::size_t, std::uint32_t>> pendingConverted; // entry index, offset in `converted`

    Columns cols;
    bool dataSeen = false;
    std::size_t pos = 0;
    if (t.starts_with("\xEF\xBB\xBF"))
        pos = 3;
    for (std::size_t lineNo = 1; pos <= t.size(); ++lineNo) {
        const auto end = std::min(t.find('\n', pos), t.size());
        std::string_view line = trim(std::string_view(t).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const auto fail = [&](const std::string& what) {
            throw ListError(name + ":" + std::to_string(lineNo) + ": " + what);
        };
        if (line.find(',') == std::string_view::npos)
            fail("missing comma: expected \"rank,domain\", got \"" + printable(line) + "\"");
        const auto fields = splitFields(line);
        if (!dataSeen && !isAllDigits(fields[0]) &&
            std::any_of(line.begin(), line.end(),
                        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }) &&
            lower(line).find("domain") != std::string::npos) {
            cols = columnsFromHeader(fields);
            dataSeen = true;
            continue;
        }
        dataSeen = true;
        if (std::max(cols.rank, cols.domain) >= fields.size())
            fail("too few fields: expected rank and domain, got \"" + printable(line) + "\"");
        const auto rankText = fields[cols.rank];
        const auto domainText = fields[cols.domain];

        std::uint64_t rank = 0;
        if (!isAllDigits(rankText))
            fail("rank \"" + printable(rankText) + "\" is not a whole number");
        const auto [ptr, ec] = std::from_chars(rankText.data(), rankText.data() + rankText.size(), rank);
        if (ec != std::errc() || rank > std::numeric_limits<std::uint32_t>::max())
            fail("rank " + printable(rankText) + " is too large");
        if (rank == 0)
            fail("rank 0: ranks start at 1");
        if (domainText.empty())
            fail("empty domain");

        // Lists are lower-case ASCII almost always; lower-casing in place keeps the fast path copy-free.
        const auto offset = static_cast<std::uint32_t>(domainText.data() - t.data());
        for (std::size_t i = 0; i < domainText.size(); ++i) {
            char& c = t[offset + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        std::string_view domain(t.data() + offset, domainText.size());
        while (!domain.empty() && domain.back() == '.')
            domain.remove_suffix(1);
        Entry entry{offset, static_cast<std::uint32_t>(domain.size()), static_cast<std::uint32_t>(rank)};
        bool needsConversion = false;
        if (!isNormalHostName(domain)) {
            // A URL or a name with a port means the wrong column or the wrong file, not a domain.
            const bool hostOnly = domainText.find_first_of(":/?#@ \t") == std::string_view::npos;
            const auto normal = hostOnly ? normaliseDomain(domainText) : std::nullopt;
            if (!normal)
                fail("\"" + printable(domainText) + "\" is not a domain name");
            pendingConverted.emplace_back(list.entries_.size(), static_cast<std::uint32_t>(converted.size()));
            entry.length = static_cast<std::uint32_t>(normal->size());
            converted += *normal;
            needsConversion = true;
        }
        if (!needsConversion) {
            if (auto* slot = list.slotFor(domain); slot->entry != 0) {
                auto& known = list.entries_[slot->entry - 1];
                known.rank = std::min(known.rank, entry.rank);
            } else {
                list.entries_.push_back(entry);
                *slot = {static_cast<std::uint32_t>(list.entries_.size()),
                         checkOf(std::hash<std::string_view>{}(domain))};
            }
        } else {
            list.entries_.push_back(entry); // indexed once its text is in place
        }
    }
    if (!pendingConverted.empty()) {
        const auto base = static_cast<std::uint32_t>(t.size());
        t += converted;
        for (const auto& [index, offset] : pendingConverted) {
            auto& entry = list.entries_[index];
            entry.offset = base + offset;
            const auto domain = list.domainOf(entry);
            auto* slot = list.slotFor(domain);
            if (slot->entry != 0) {
                auto& known = list.entries_[slot->entry - 1];
                known.rank = std::min(known.rank, entry.rank);
                entry.length = 0; // a duplicate; never reached through the index
            } else {
                *slot = {static_cast<std::uint32_t>(index + 1),
                         checkOf(std::hash<std::string_view>{}(domain))};
            }
        }
    }
    if (list.entries_.empty())
        throw ListError(name + ": no ranked domains in the list");
    return list;
}

RankList::Slot* RankList::slotFor(std::string_view domain)
{
    return const_cast<Slot*>(std::as_const(*this).slotFor(domain));
}

const RankList::Slot* RankList::slotFor(std::string_view domain) const
{
    const std::size_t hash = std::hash<std::string_view>{}(domain);
    const std::uint32_t check = checkOf(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& slot = slots_[i];
        if (slot.entry == 0 || (slot.check == check && domainOf(entries_[slot.entry - 1]) == domain))
            return &slot;
    }
}

std::optional<std::uint32_t> RankList::find(std::string_view domain) const
{
    if (slots_.empty())
        return std::nullopt;
    const auto& slot = *slotFor(domain);
    if (slot.entry == 0)
        return std::nullopt;
    return entries_[slot.entry - 1].rank;
}

} // namespace rankd
