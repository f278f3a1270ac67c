// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a list: the layouts, the checks on what a file holds, and the names it lists.
#include "ranklist.h"

#include "ascii.h"
#include "domain.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace rankd {
namespace {

// Around a field or a line; a line's CR of a CR LF end goes too.
constexpr std::string_view blanks = " \t\r";

std::string_view trim(std::string_view s)
{
    return common::trim(s, blanks);
}

// Some exporters quote every field.
std::string_view unquote(std::string_view s)
{
    // Trims outside the quotes and again inside them, so ` " example.com " ` gives `example.com`.
    // A lone quote is left in place.
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = trim(s.substr(1, s.size() - 2));
    return s;
}

// The fields are views into `line` and last only as long as its text. A trailing comma gives a
// final empty field: "1,example.com," has three.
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

// False for empty text, so a missing rank is reported as not being a whole number.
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
    // Without a header the layout is "rank,domain".
    std::size_t rank = 0;
    std::size_t name = 1;
    bool origins = false;
};

// The first match wins for each column. In "GlobalRank,TldRank,Domain" the rank is field 0, since
// TldRank comes too late, and the name is field 2. "origin,rank" gives name 0 and rank 1.
std::optional<Columns> columnsFromHeader(const std::vector<std::string_view>& fields)
{
    Columns cols;
    bool rankFound = false;
    bool nameFound = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto name = common::lowerAscii(fields[i]);
        if (!nameFound && (name == "domain" || name == "origin")) {
            cols.name = i;
            cols.origins = name == "origin";
            nameFound = true;
        } else if (!rankFound && name.find("rank") != std::string::npos) {
            cols.rank = i;
            rankFound = true;
        }
    }
    // A rank column alone does not make a header; the caller then treats the line as data.
    if (!nameFound)
        return std::nullopt;
    return cols;
}

bool isUtf16(std::string_view head)
{
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
        return true;
    // ASCII text in UTF-16 has a NUL in every second byte, on the same side each time. Counting
    // even and odd positions apart tells it from binary data, whose NULs fall on both.
    std::size_t evenNul = 0;
    std::size_t oddNul = 0;
    for (std::size_t i = 0; i < head.size(); ++i)
        (i % 2 ? oddNul : evenNul) += head[i] == '\0';
    // One side must be NUL in at least half of its positions and the other in less than an eighth.
    // 4096 bytes of ASCII in UTF-16LE have 2048 odd NULs and no even ones, which passes both
    // tests.
    return std::max(evenNul, oddNul) * 2 >= head.size() / 2 &&
           std::min(evenNul, oddNul) * 8 < head.size() / 2;
}

// Lists that are not CSV text at all get one plain message instead of a complaint about line 1.
void checkStartIsText(std::string_view head, const std::string& name)
{
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
        (head.find('\0') != std::string_view::npos && isUtf16(head)))
        throw ListError(name + ": the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV");
    // Comes after the UTF-16 test, since such text holds NULs too and deserves the more helpful
    // message.
    if (head.find('\0') != std::string_view::npos)
        throw ListError(name + ": holds binary data, not CSV text (a damaged or unsupported archive?)");
    auto start = head.substr(head.starts_with("\xEF\xBB\xBF") ? 3 : 0, 256);
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'))
        start.remove_prefix(1);
    if (start.starts_with("<"))
        throw ListError(name + ": this is a web page (HTML or XML), not a CSV list; was an error page "
                               "saved in place of the list?");
}

// The host of an origin ("https://www.example.com:8443"), lower-cased when it is plain ASCII.
std::optional<std::string_view> originHost(std::string_view origin)
{
    const auto sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return std::nullopt;
    auto host = origin.substr(sep + 3);
    // A loop rather than find_first_of, which searches the set once for every character.
    const auto end = std::find_if(host.begin(), host.end(),
                                  [](char c) { return c == ':' || c == '/' || c == '?' || c == '#'; });
    host = host.substr(0, static_cast<std::size_t>(end - host.begin()));
    if (host.empty())
        return std::nullopt;
    return host;
}

} // namespace

// Reads a list as it unpacks, line by line, so the whole text is never held at once.
class ListParser
{
public:
    // Holds the table by reference only: the caller keeps it alive and passes the same one to
    // finish(), since the ids collected here mean nothing in another table.
    ListParser(std::string name, NameTable& names, const ReadLimits& limits = {})
        : name_(std::move(name)), names_(names), maxRows_(limits.maxRows), maxNames_(limits.maxNames)
    {
    }

    // Chunks may break anywhere, even inside a line. The text is held back until its start is
    // checked; after that whole lines are parsed straight from the chunk and only an unfinished
    // one is copied.
    void feed(std::string_view chunk)
    {
        if (!started_) {
            // The start says whether this is text at all; wait for enough of it.
            head_.append(chunk);
            // A list shorter than this is parsed only when finish() calls start().
            if (head_.size() < 4096)
                return;
            start();
            return;
        }
        if (chunk.find('\0') != std::string_view::npos)
            throw ListError(name_ + ": holds binary data, not CSV text");
        // An earlier chunk ended inside a line. Complete that line first; if this chunk has no
        // newline either, keep collecting.
        if (!carry_.empty()) {
            const auto nl = chunk.find('\n');
            carry_.append(chunk.substr(0, nl));
            if (nl == std::string_view::npos)
                return;
            line(carry_);
            carry_.clear();
            chunk.remove_prefix(nl + 1);
        }
        for (;;) {
            const auto nl = chunk.find('\n');
            if (nl == std::string_view::npos)
                break;
            line(chunk.substr(0, nl));
            chunk.remove_prefix(nl + 1);
        }
        // The chunk's memory belongs to the caller and may be reused once this returns, so the
        // unfinished line is copied.
        carry_.assign(chunk);
    }

    // Ends the parser's work: `items_` is moved into the list. `table` must be the one behind
    // `names_`.
    RankList finish(std::shared_ptr<NameTable> table)
    {
        if (!started_)
            start();
        // The last line need not end in a newline. If it did, `carry_` is empty and is skipped as
        // a blank line.
        line(carry_);
        flush();
        // Tested after the flush, because up to a batch of rows may still have been waiting
        // outside `items_`.
        if (items_.empty())
            throw ListError(name_ + ": no ranked domains in the list");
        RankList list;
        list.names_ = std::move(table);
        list.bucketed_ = cols_.origins;
        list.index(std::move(items_));
        return list;
    }

private:
    void start()
    {
        // Set before feed() is called below, which would otherwise collect the same text again
        // instead of parsing it.
        started_ = true;
        checkStartIsText(head_, name_);
        // Moved to a local that outlives the feed() call, since the lines parsed there are views
        // into it.
        std::string head = std::move(head_);
        std::string_view text = head;
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        feed(text);
    }

    void line(std::string_view text)
    {
        // Blank lines and comments count too, so the number in a message matches what an editor
        // shows.
        ++lineNo_;
        const std::string_view line = trim(text);
        if (line.empty() || line.front() == '#')
            return;
        if (line.find(',') == std::string_view::npos)
            fail("missing comma: expected \"rank,domain\", got \"" + printable(line) + "\"");
        splitFields(line, fields_);
        // Only the first line that is neither blank nor a comment can be a header, and not if its
        // first field is a number. A line that names no known column goes on as data and fails
        // with its own message.
        if (!dataSeen_ && !isAllDigits(fields_[0]) && hasLetter(line)) {
            if (const auto header = columnsFromHeader(fields_)) {
                cols_ = *header;
                dataSeen_ = true;
                return;
            }
        }
        dataSeen_ = true;
        // Further fields are ignored; only the two columns in use must be there.
        if (std::max(cols_.rank, cols_.name) >= fields_.size())
            fail(std::string("too few fields: expected rank and ") + (cols_.origins ? "origin" : "domain") +
                 ", got \"" + printable(line) + "\"");
        const auto rankText = fields_[cols_.rank];
        const auto nameText = fields_[cols_.name];

        std::uint64_t rank = 0;
        if (!isAllDigits(rankText))
            fail("rank \"" + printable(rankText) + "\" is not a whole number");
        // from_chars reports what overflows 64 bits, and the second test what overflows 32:
        // 4294967295 is the highest rank accepted. The digits were checked before, so the whole
        // text is consumed.
        const auto [ptr, ec] = std::from_chars(rankText.data(), rankText.data() + rankText.size(), rank);
        if (ec != std::errc() || rank > std::numeric_limits<std::uint32_t>::max())
            fail("rank " + printable(rankText) + " is too large");
        if (rank == 0)
            fail("rank 0: ranks start at 1");
        if (nameText.empty())
            fail(cols_.origins ? "empty origin" : "empty domain");
        const auto rank32 = static_cast<std::uint32_t>(rank);
        // Counts rows of the file, not entries: an origin is one row here even when it adds two
        // entries.
        if (++rows_ > maxRows_)
            throw ListError(name_ + ": more than " + std::to_string(maxRows_) +
                            " rows, the limit for one list (--max-rows)");

        std::string_view raw = nameText;
        if (cols_.origins) {
            const auto host = originHost(nameText);
            if (!host)
                fail("\"" + printable(nameText) + "\" is not an origin such as https://www.example.com");
            raw = *host;
        }
        // Lists are lower-case ASCII almost always: the fast path is a lower-cased copy.
        host_.assign(raw);
        std::transform(host_.begin(), host_.end(), host_.begin(),
                       [](char c) { return common::lowerAscii(c); });
        while (!host_.empty() && host_.back() == '.')
            host_.pop_back();
        if (!isNormalHostName(host_)) {
            // A URL or a name with a port means the wrong column or the wrong file, not a domain.
            const bool hostOnly = raw.find_first_of(":/?#@ \t") == std::string_view::npos;
            auto normal = hostOnly ? normaliseDomain(raw) : std::nullopt;
            if (!normal)
                fail("\"" + printable(nameText) + "\" is not a " +
                     (cols_.origins ? "host name" : "domain name"));
            host_ = std::move(*normal);
        }
        // An origin's www.example.com is looked up as example.com, which is usually listed already.
        const bool wwwHost = cols_.origins && host_.size() > www.size() && host_.starts_with(www);
        // The host is stored as an offset, because `batchText_` may move as it grows. The length
        // fits in one byte, since isNormalHostName allows at most 253 characters.
        pending_.push_back({rank32, static_cast<std::uint32_t>(batchText_.size()),
                            static_cast<std::uint8_t>(host_.size()), wwwHost});
        batchText_ += host_;
        if (pending_.size() == batchRows)
            flush();
    }

    // Interns the rows read since the last time together, then adds them in file order.
    void flush()
    {
        // The requests are views into `batchText_`, which must not change until the batch is done;
        // it is cleared only at the end.
        requests_.resize(pending_.size());
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const auto host = hostOf(pending_[i]);
            requests_[i].name = pending_[i].www ? host.substr(www.size()) : host;
        }
        names_.intern(requests_);
        if (cols_.origins)
            resolveOrigins();
        // Looked at once a batch, after interning. The count is that of the whole table, so names
        // from lists loaded into it earlier are included.
        if (const auto held = names_.size(); held > maxNames_)
            throw ListError(name_ + ": the lists hold more than " + std::to_string(maxNames_) +
                            " domains together, the limit for a set of lists (" +
                            std::to_string(ReadLimits::namesPerRow) + " times --max-rows)");
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const auto rank = pending_[i].rank;
            if (!cols_.origins) {
                items_.push_back({requests_[i].result.id, rank});
                continue;
            }
            const Resolved& r = resolved_[i];
            items_.push_back({r.host, rank});
            if (r.registrable != NameTable::none && r.registrable != r.host)
                items_.push_back({r.registrable, rank});
        }
        pending_.clear();
        batchText_.clear();
    }

    // An origin counts for its host and for its registrable domain. The public suffix list is asked
    // once a name, whichever list meets it first, and what the asking brings up is interned and
    // recorded for the whole batch together. www.example.com is not kept beside example.com at
    // all: lookups try "www." off and on.
    void resolveOrigins()
    {
        const std::size_t n = pending_.size();
        // A host of `none` marks a row as still open; the second pass goes by it.
        resolved_.assign(n, {NameTable::none, NameTable::none});
        hosts_.resize(n);
        facts_.clear();
        fullHosts_.clear();
        fullRows_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const auto& got = requests_[i].result;
            hosts_[i] = got;
            if (!pending_[i].www)
                continue;
            const auto text = hostOf(pending_[i]);
            auto answer = got.wwwParent;
            if (answer == NameTable::Answer::unknown) {
                const bool isParent = registrableDomain(terminated(text)).size() + www.size() == text.size();
                answer = isParent ? NameTable::Answer::yes : NameTable::Answer::no;
                facts_.push_back({got.id, false, NameTable::none, answer});
            }
            if (answer == NameTable::Answer::yes) {
                // The bare name is its own registrable domain, so there is no second name to
                // count.
                resolved_[i] = {got.id, NameTable::none};
            } else {
                // Kept as written: "www." here is not the registrable domain's own.
                fullHosts_.push_back({text, {}, 0});
                fullRows_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        names_.intern(fullHosts_);
        // `fullRows_` leads from each full name back to its row, whose bare-name result is
        // overwritten here.
        for (std::size_t k = 0; k < fullHosts_.size(); ++k)
            hosts_[fullRows_[k]] = fullHosts_[k].result;

        foundText_.clear();
        found_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (resolved_[i].host != NameTable::none)
                continue;
            const auto& host = hosts_[i];
            if (host.registrableKnown) {
                resolved_[i] = {host.id, host.registrable};
                continue;
            }
            const auto text = hostOf(pending_[i]);
            const auto registrable = registrableDomain(terminated(text));
            // An empty result means the host is a public suffix; one of equal length means it is
            // its own registrable domain. Either way there is no further name to intern, so the
            // row is finished here.
            if (registrable.empty() || registrable.size() == text.size()) {
                const auto id = registrable.empty() ? NameTable::none : host.id;
                resolved_[i] = {host.id, id};
                facts_.push_back({host.id, true, id, NameTable::Answer::unknown});
                continue;
            }
            found_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(foundText_.size()),
                              static_cast<std::uint8_t>(registrable.size())});
            // Copied at once, because `registrable` is a view into `host_`, which the next
            // terminated() call overwrites.
            foundText_ += registrable;
        }
        foundHosts_.resize(found_.size());
        // The views are made only now that `foundText_` is complete; appending to it could move
        // the text and leave earlier ones dangling.
        for (std::size_t k = 0; k < found_.size(); ++k)
            foundHosts_[k] = {std::string_view(foundText_).substr(found_[k].start, found_[k].length), {}, 0};
        names_.intern(foundHosts_);
        // `foundHosts_` runs parallel to `found_`, so the same index gives the row and the id of
        // its registrable domain.
        for (std::size_t k = 0; k < found_.size(); ++k) {
            const auto hostId = hosts_[found_[k].row].id;
            const auto id = foundHosts_[k].result.id;
            resolved_[found_[k].row] = {hostId, id};
            facts_.push_back({hostId, true, id, NameTable::Answer::unknown});
        }
        // Recorded after all lookups of the batch, so that later batches and other lists sharing
        // the table find the answers there.
        names_.setFacts(facts_);
    }

    // libpsl wants a terminated string.
    const std::string& terminated(std::string_view text)
    {
        // Reuses `host_`, so the result holds only until the next call. line() has already copied
        // its host into `batchText_` by the time a flush gets here.
        host_.assign(text);
        return host_;
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        // Gives messages such as "top.csv:12: rank 0: ranks start at 1".
        throw ListError(name_ + ":" + std::to_string(lineNo_) + ": " + what);
    }

    std::string name_;
    NameTable& names_;
    bool started_ = false;
    std::string head_;
    // The start of a line whose newline has not arrived yet.
    std::string carry_;
    std::size_t lineNo_ = 0;
    const std::uint64_t maxRows_;
    const std::uint64_t maxNames_;
    std::uint64_t rows_ = 0;
    Columns cols_;
    bool dataSeen_ = false;
    std::vector<std::string_view> fields_;
    // Scratch space shared by line() and terminated(), kept as a member so that its memory is
    // reused from row to row.
    std::string host_;
    std::vector<RankList::Entry> items_;

    // Rows read but not yet interned.
    static constexpr std::size_t batchRows = 4096;
    struct Pending
    {
        std::uint32_t rank;
        std::uint32_t start; // of the host in batchText_
        std::uint8_t length;
        bool www;
    };
    std::string_view hostOf(const Pending& p) const
    {
        // Valid only until `batchText_` grows or is cleared.
        return std::string_view(batchText_).substr(p.start, p.length);
    }
    std::vector<Pending> pending_;
    std::string batchText_;
    std::vector<NameTable::Request> requests_;

    // For origins: per row, the id it counts for and its registrable domain's; what is being
    // worked out for a batch on the way there.
    struct Resolved
    {
        std::uint32_t host;
        std::uint32_t registrable;
    };
    std::vector<Resolved> resolved_;
    std::vector<NameTable::Interned> hosts_;
    std::vector<NameTable::Request> fullHosts_;
    std::vector<std::uint32_t> fullRows_;
    struct Found
    {
        std::uint32_t row;
        std::uint32_t start; // of the registrable domain in foundText_
        std::uint8_t length;
    };
    std::vector<Found> found_;
    std::string foundText_;
    std::vector<NameTable::Request> foundHosts_;
    std::vector<NameTable::Fact> facts_;
};

RankList RankList::load(const std::filesystem::path& file, const ReadLimits& limits,
                        std::shared_ptr<NameTable> names)
{
    // Without a table from the caller the list gets one of its own. Lists given the same table
    // share its ids and its limit on names.
    if (!names)
        names = std::make_shared<NameTable>();
    ListParser parser(file.string(), *names, limits);
    readListFile(file, limits, [&](std::string_view chunk) { parser.feed(chunk); });
    // The parser's reference stays good during finish(), since the pointer moved in keeps the
    // table alive and then passes to the list.
    return parser.finish(std::move(names));
}

RankList RankList::parse(std::span<const std::string_view> pieces, const std::string& name,
                         std::shared_ptr<NameTable> names, const ReadLimits& limits)
{
    if (!names)
        names = std::make_shared<NameTable>();
    ListParser parser(name, *names, limits);
    // The pieces are joined as one text: a line may start in one and end in the next.
    for (const auto piece : pieces)
        parser.feed(piece);
    return parser.finish(std::move(names));
}

RankList RankList::parse(std::string_view text, const std::string& name, std::shared_ptr<NameTable> names)
{
    if (!names)
        names = std::make_shared<NameTable>();
    // Keeps to the default limits on rows and names.
    ListParser parser(name, *names);
    parser.feed(text);
    return parser.finish(std::move(names));
}

RankList RankList::fromRanks(const std::vector<std::pair<std::string_view, std::uint32_t>>& ranks,
                             std::shared_ptr<NameTable> names)
{
    // Skips the parser, so names and ranks are taken as given: the caller must pass names already
    // in normal form and ranks from 1 up. An empty input gives an empty list rather than an error.
    RankList list;
    list.names_ = names ? std::move(names) : std::make_shared<NameTable>();
    std::vector<Entry> items;
    items.reserve(ranks.size());
    for (const auto& [domain, rank] : ranks)
        items.push_back({list.names_->intern(domain).id, rank});
    list.index(std::move(items));
    return list;
}

} // namespace rankd
