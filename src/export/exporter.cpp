// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"
#include "quorvane/export.h"

#include "outputfile.h"
#include "rankdata.h"
#include "table.h"

#include "import/textimport.h"
#include "platform/cfile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace quorvane::exporting {
namespace {

// Lines looked up together, on several threads, before their rows are written in order.
constexpr std::size_t chunkLines = 16384;

// Reads a whole file into memory, turning each failure it detects into an ExportError with
// Status::unreadableInput. The kind of file is checked before opening, since merely opening a pipe
// can block. status() follows symbolic links, so a link to a regular file is accepted.
QByteArray readBytes(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const auto unreadable = [&](const std::string& why) {
        return ExportError(Status::unreadableInput,
                           "cannot read " + displayPath(path) + ": " + why + " (无法读取文件)");
    };
    // A missing file may be reported through the status alone, with no error code set; ENOENT then
    // supplies the message.
    if (ec || !std::filesystem::exists(status))
        throw unreadable(std::strerror(ec ? ec.value() : ENOENT));
    if (std::filesystem::is_directory(status))
        throw unreadable("it is a folder");
    // A pipe or a device could block the export or never end.
    if (!std::filesystem::is_regular_file(status))
        throw unreadable("not a regular file");
    const auto file = rankd::openFile(path, "rb");
    if (!file)
        throw unreadable(std::strerror(errno));
    QByteArray bytes;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, qsizetype(got));
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one.
    if (std::ferror(file.get()))
        throw unreadable(std::strerror(errno));
    return bytes;
}

// The list's text as the window imports it, in UTF-8. A file with NUL bytes and no UTF-16 mark is
// no list of domains: a spreadsheet, an archive or a picture given by mistake.
std::string readInput(const std::filesystem::path& path)
{
    const auto bytes = readBytes(path);
    // UTF-16 stores "a" as the bytes 61 00 or 00 61, so ordinary text in it is full of NULs. The
    // byte order mark therefore has to be looked for before NUL bytes can count as a sign of
    // binary content.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16 && bytes.contains('\0'))
        throw ExportError(Status::notText,
                          displayPath(path) +
                              " is not a text file: a domain list is plain text, one domain a "
                              "line (不是文本文件)");
    auto decoded = textimport::decode(bytes);
    if (!decoded.ok)
        throw ExportError(Status::notText, textimport::decodeFailureMessage(
                                               QString::fromStdString(displayPath(path)), decoded.encoding)
                                                   .toStdString() +
                                               " (不是有效的文本文件)");
    const QByteArray utf8 = decoded.text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// The lines of a text, by the list's count: an empty text has none, and a last empty line after a
// break does not count.
std::vector<std::string_view> linesOf(std::string_view text)
{
    // For "a\n\nb\n" this gives "a", "" and "b": after the last break start equals the size and
    // the loop ends. The views point into the caller's text, which must outlive them and stay
    // where it is.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a break makes find return npos, which min cuts to the text's size;
        // start then passes the end and the loop stops.
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Calls f once for each index below n, from up to eight threads including the caller's, and
// returns when all calls are done. The order is not fixed, so f must touch only what belongs to
// its index or can be shared between threads. It must not throw either: an exception leaving a
// helper thread ends the program.
template <typename F> void inParallel(std::size_t n, F f)
{
    const auto threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, n});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each thread claims 256 indices at a time from the shared counter, so a slow block does
        // not hold up the others. With n = 600 the blocks start at 0, 256 and 512; the last one is
        // cut at 600, and the next claim, 768, ends the loop.
        for (std::size_t i; (i = next.fetch_add(256)) < n;) {
            for (std::size_t j = i; j < std::min(n, i + 256); ++j)
                f(j);
        }
    };
    // Declared after next and work, so the threads are joined by the vector's destructor before
    // the objects they refer to go away.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
}

// The wording of headers and sheet names in one language. Both tables below fill it by position,
// so a field added or moved here needs the same change at the same place in each of them.
struct Texts
{
    const char* line;
    const char* domain;
    const char* byRegistrable;
    const char* shownWorld;
    const char* shownCountry;
    const char* tranco;
    const char* bucket; // after the country code
    const char* trancoDate;
    const char* cruxMonth;
    const char* previousTranco;
    const char* trancoChange;
    const char* previousCountry;
    const char* countryChange;
    const char* bestTranco;
    const char* worstTranco;
    const char* bestCountry;
    const char* worstCountry;
    const char* yes;
    const char* sheet;
    const char* sourcesSheet;
    const char* item;
    const char* value;
};

constexpr Texts chinese = {"输入行",
                           "查询域名",
                           "按注册域名",
                           "世界排名",
                           "中国排名",
                           "Tranco 排名",
                           " CrUX 分档",
                           "Tranco 日期",
                           "CrUX 月份",
                           "上期 Tranco 排名",
                           "Tranco 排名升降",
                           "上期中国排名",
                           "中国排名升降",
                           "最佳 Tranco 排名",
                           "最差 Tranco 排名",
                           "最佳中国排名",
                           "最差中国排名",
                           "是",
                           "排名",
                           "数据来源",
                           "项目",
                           "内容"};
constexpr Texts english = {"Line",
                           "Domain",
                           "By registrable domain",
                           "World rank",
                           "China rank",
                           "Tranco rank",
                           " CrUX bucket",
                           "Tranco date",
                           "CrUX month",
                           "Previous Tranco rank",
                           "Tranco rank change",
                           "Previous China rank",
                           "China rank change",
                           "Best Tranco rank",
                           "Worst Tranco rank",
                           "Best China rank",
                           "Worst China rank",
                           "yes",
                           "Ranks",
                           "Sources",
                           "Item",
                           "Value"};

// Builds the header row. Order and conditions must match cellsOf, or values land under the wrong
// header: six fixed columns, one for each country list with buckets, two dates, then eight history
// columns when at least two sets are kept. With two bucketed lists that is 18 columns with history
// and 10 without. The flag is true for the columns that hold ranks, buckets or rank changes.
std::vector<Column> columnsFor(const RankData& data, const Texts& t)
{
    std::vector<Column> columns = {{t.line, false, 30},          {t.domain, false, 28},
                                   {t.byRegistrable, false, 10}, {t.shownWorld, true, 10},
                                   {t.shownCountry, true, 10},   {t.tranco, true, 11}};
    for (std::size_t c = 0; c < data.countryCodes().size(); ++c) {
        if (data.hasBuckets(c))
            columns.push_back({data.countryCodes()[c] + t.bucket, true, 12});
    }
    columns.push_back({t.trancoDate, false, 11});
    columns.push_back({t.cruxMonth, false, 9});
    if (data.historySets() >= 2) {
        for (const char* header : {t.previousTranco, t.trancoChange, t.previousCountry, t.countryChange,
                                   t.bestTranco, t.worstTranco, t.bestCountry, t.worstCountry})
            columns.push_back({header, true, 12});
    }
    return columns;
}

SourcesSheet sourcesFor(const RankData& data, const Texts& t, bool english)
{
    SourcesSheet sheet{t.sourcesSheet, {t.item, t.value}, {}};
    // A row with an empty value is left out, so a date or source the data does not give leaves no
    // blank line on the sheet.
    const auto add = [&](const std::string& item, const std::string& value) {
        if (!value.empty())
            sheet.rows.push_back({item, value});
    };
    const auto& info = data.info();
    // Uses find because info is const here; a missing key gives an empty string, which add then
    // drops.
    const auto valueOf = [&](const std::string& key) {
        const auto it = info.find(key);
        return it == info.end() ? std::string() : it->second;
    };
    add(english ? "Rank data" : "排名数据", data.served().description);
    add(english ? "Tranco list date" : "Tranco 名单日期", data.trancoDate());
    add(english ? "Tranco source" : "Tranco 来源", valueOf("world"));
    add(english ? "World ranks" : "世界排名数", std::to_string(data.served().store->worldSize()));
    for (const auto& code : data.countryCodes()) {
        add("CrUX " + code + (english ? " month" : " 月份"), data.cruxMonth(code));
        add("CrUX " + code + (english ? " source" : " 来源"), valueOf("country." + code));
    }
    add(english ? "China rank" : "中国排名",
        english ? "the rank in the " + data.preferred() + " list, shown when that list holds the domain"
                : "首选国家 " + data.preferred() + " 名单中的排名（该名单有此网站时才显示，与查询窗口相同）");
    add(english ? "CrUX ranks" : "CrUX 排名",
        english ? "CrUX lists rank sites in buckets (1000, 5000, 10000 ...); country ranks are estimates "
                  "that keep the bucket order"
                : "CrUX 名单按分档（1000、5000、10000……）给出排名，国家排名是保持分档顺序的估计值");
    if (const auto* history = data.history()) {
        for (std::size_t s = 0; s < history->size(); ++s) {
            const auto& set = history->info(s);
            const auto world = set.find("world.date");
            // Sets are numbered from 1 for the reader. One without a world date gets "?" and not
            // an empty value, since add would drop the row and leave a gap in the numbering.
            add((english ? "Kept set " : "保留的数据 ") + std::to_string(s + 1),
                world == set.end() ? std::string("?") : "Tranco " + world->second);
        }
    }
    for (const auto& note : data.notes())
        add(english ? "Note" : "注意", note);
    return sheet;
}

// Positive means the site moved up, as a smaller rank is better: from 500 to 120 gives 380, from
// 120 to 500 gives -380. Both sides are widened first, because an unsigned 32-bit subtraction
// would wrap instead of going negative.
std::int64_t change(std::uint32_t previous, std::uint32_t now)
{
    return std::int64_t(previous) - std::int64_t(now);
}

// One row's cells, pointing into `found` and `dates`.
void cellsOf(const Found& found, const RankData& data, const Texts& t, const std::string (&dates)[2],
             std::vector<Cell>& cells)
{
    cells.clear();
    cells.push_back(Cell::of(found.line));
    cells.push_back(Cell::of(found.name));
    // The column says yes or stays blank; there is no word for no.
    cells.push_back(Cell::of(found.byRegistrable ? std::string_view(t.yes) : std::string_view()));
    cells.push_back(Cell::rank(found.shownWorld));
    cells.push_back(Cell::rank(found.shownCountry));
    cells.push_back(Cell::rank(found.world));
    // Lists without buckets (ranks derived from a world list) have no column.
    for (std::size_t c = 0; c < data.countryCodes().size(); ++c) {
        if (data.hasBuckets(c))
            cells.push_back(Cell::rank(data.bucket(c, found.country[c])));
    }
    cells.push_back(Cell::of(dates[0]));
    cells.push_back(Cell::of(dates[1]));
    if (data.historySets() >= 2) {
        // found.country follows the order of countryCodes(), so its first entry is the preferred
        // country's rank only if that country heads the list. Otherwise 0 stands for no current
        // rank, and the change cell below stays empty.
        const std::uint32_t nowPreferred =
            !data.countryCodes().empty() && data.countryCodes().front() == data.preferred() ? found.country[0]
                                                                                            : 0;
        cells.push_back(Cell::rank(found.previousWorld));
        // 0 means unranked. A change is shown only when both ranks exist; otherwise a site new to
        // the list would get a large false fall, such as 0 - 500 = -500.
        cells.push_back(found.previousWorld && found.world
                            ? Cell::signedNumber(change(found.previousWorld, found.world))
                            : Cell{});
        cells.push_back(Cell::rank(found.previousPreferred));
        cells.push_back(found.previousPreferred && nowPreferred
                            ? Cell::signedNumber(change(found.previousPreferred, nowPreferred))
                            : Cell{});
        cells.push_back(Cell::rank(found.bestWorld));
        cells.push_back(Cell::rank(found.worstWorld));
        cells.push_back(Cell::rank(found.bestPreferred));
        cells.push_back(Cell::rank(found.worstPreferred));
    }
}

// An empty stopRequested means the export cannot be stopped, and calling it would throw.
// ExportError does not derive from std::system_error, so a stop passes through the write-failure
// handler in runExport unchanged.
void checkStop(const ExportEvents& events)
{
    if (events.stopRequested && events.stopRequested())
        throw ExportError(Status::failed, "stopped");
}

// Looks the lines up, a chunk at a time on several threads, and writes their rows in order.
void writeRows(TableWriter& writer, const std::vector<std::vector<std::string_view>>& lines,
               const RankData& data, const Texts& t, const ExportRequest& request, const ExportEvents& events,
               ExportSummary& summary)
{
    const std::string dates[2] = {data.trancoDate(), data.cruxMonth(data.preferred())};
    // One buffer serves every chunk. Only the first n entries belong to the current one; those
    // after them may be left from an earlier chunk.
    std::vector<Found> found(chunkLines);
    std::vector<Cell> cells;
    std::uint64_t done = 0;
    for (const auto& fileLines : lines) {
        // A list of 40000 lines goes through in chunks of 16384, 16384 and 7232. A chunk never
        // spans two inputs. Stop requests and progress are handled once a chunk, on the calling
        // thread.
        for (std::size_t from = 0; from < fileLines.size(); from += chunkLines) {
            checkStop(events);
            const auto n = std::min(chunkLines, fileLines.size() - from);
            // Only the look-ups run in parallel, each filling its own entry of found. The rows are
            // then written by this thread alone, which keeps the input order and means the writer
            // needs no locking.
            inParallel(n, [&](std::size_t i) { data.lookUp(fileLines[from + i], found[i]); });
            for (std::size_t i = 0; i < n; ++i) {
                // Lines skipped here are not in summary.rows but still count in done, so progress
                // reaches the total with rankedOnly too.
                if (request.rankedOnly && !found[i].ranked)
                    continue;
                cellsOf(found[i], data, t, dates, cells);
                writer.row(cells);
                ++summary.rows;
                summary.ranked += found[i].ranked;
                summary.byRegistrableDomain += found[i].byRegistrable;
            }
            done += n;
            if (events.progress)
                events.progress(done, summary.lines);
        }
    }
}

} // namespace

ExportSummary runExport(const ExportRequest& request, const ExportEvents& events)
{
    // Nothing has been read or created yet at this point, so a request without inputs leaves no
    // trace on the disk.
    if (request.inputs.empty())
        throw ExportError(Status::usage, "no list to export");
    // Every input is read before anything is written: a bad one costs no half-done work.
    std::vector<std::string> texts;
    std::vector<std::vector<std::string_view>> lines;
    ExportSummary summary;
    for (const auto& input : request.inputs) {
        texts.push_back(readInput(input));
        checkStop(events);
    }
    // The lines are split only after the last text is in place. Growing the vector moves its
    // strings, and a short string keeps its characters inside the object, so views taken earlier
    // could dangle.
    for (const auto& text : texts) {
        lines.push_back(linesOf(text));
        summary.lines += lines.back().size();
    }
    // A sheet has 1048576 rows and the header takes one, so 1048575 lines still fit. With
    // rankedOnly the number of rows is not known before the look-up, so the limit is not applied
    // here.
    if (request.format == Format::xlsx && summary.lines >= 1'048'576 && !request.rankedOnly)
        throw ExportError(Status::failed, "an XLSX sheet holds at most 1048575 rows, and the lists have " +
                                              std::to_string(summary.lines) + "; write CSV for more");

    // Created before the rank data, so an output that cannot be written fails first. It is also
    // declared outside the try block: the writer is destroyed before it, and on a failure the
    // temporary file is removed after the writer has let go of it.
    OutputFile output(request.output);
    const RankData data(request.serviceOptions);
    checkStop(events);
    const Texts& t = request.english ? english : chinese;

    try {
        auto folder = request.output.parent_path();
        auto writer =
            request.format == Format::csv
                ? csvWriter(output.temporary())
                : xlsxWriter(output.temporary(), folder.empty() ? std::filesystem::path(".") : folder);
        writer->begin(t.sheet, columnsFor(data, t), sourcesFor(data, t, request.english));
        writeRows(*writer, lines, data, t, request, events, summary);
        // The last point where a stop is honoured. finish() must come before commit(), because it
        // writes out and closes the file that commit() then renames.
        checkStop(events);
        writer->finish();
        output.commit();
    } catch (const std::system_error& e) {
        throwWriteFailure(request.output, e.code().value());
    }
    if (events.progress)
        events.progress(summary.lines, summary.lines);
    return summary;
}

} // namespace quorvane::exporting
