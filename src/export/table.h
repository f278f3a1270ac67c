// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::exporting {

struct Column
{
    std::string header;
    bool number = false; // ranks and buckets; otherwise text
    double width = 12;   // in characters, for a spreadsheet
};

struct Cell
{
    enum class Kind : std::uint8_t
    {
        empty,
        text,
        number,
    };
    Kind kind = Kind::empty;
    std::string_view text;
    std::int64_t number = 0;

    static Cell of(std::string_view text) { return {text.empty() ? Kind::empty : Kind::text, text, 0}; }
    // 0 is no rank.
    static Cell rank(std::uint32_t rank) { return {rank ? Kind::number : Kind::empty, {}, rank}; }
    static Cell signedNumber(std::int64_t n) { return {Kind::number, {}, n}; }
};

// A second sheet, where the format has one: the lists, their sources and dates.
struct SourcesSheet
{
    std::string title;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};

// Rows of cells into one file, written in order. Failures throw std::system_error with the errno of
// the failed write, or ExportError.
class TableWriter
{
public:
    virtual ~TableWriter() = default;
    virtual void begin(const std::string& sheetTitle, const std::vector<Column>& columns,
                       const SourcesSheet& sources) = 0;
    virtual void row(std::span<const Cell> cells) = 0;
    // Writes what is left; the file is whole once this returns.
    virtual void finish() = 0;
};

// UTF-8 with a byte-order mark and CR LF, which Excel on a Chinese Windows opens with its columns.
// A text cell that a spreadsheet would take for a formula gets a leading apostrophe.
std::unique_ptr<TableWriter> csvWriter(const std::filesystem::path& file);
// Typed number columns, a frozen header row, an autofilter, and the sources on a second sheet; rows
// go to disk as they come (libxlsxwriter's constant memory mode). Its temporary files go into
// `tempFolder`.
std::unique_ptr<TableWriter> xlsxWriter(const std::filesystem::path& file,
                                        const std::filesystem::path& tempFolder);

} // namespace quorvane::exporting
