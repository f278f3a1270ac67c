// SPDX-License-Identifier: GPL-3.0-or-later
// The XLSX form of the table, through libxlsxwriter.
#include "paths.h"
#include "table.h"

#include "platform/cpath.h"
#include "quorvane/export.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quorvane::exporting {
namespace {

// What a sheet can hold: a row more is refused rather than cut off silently.
constexpr lxw_row_t maxRows = 1'048'576;
constexpr std::size_t maxText = 32767;

struct WorkbookClose
{
    void operator()(lxw_workbook* workbook) const
    {
        // Only a workbook given up on, freed without writing it: finish() closes a whole one.
        lxw_workbook_free(workbook);
    }
};

class XlsxWriter final : public TableWriter
{
public:
    XlsxWriter(const std::filesystem::path& file, const std::filesystem::path& tempFolder)
        : path_(file), tempFolder_(narrowPathFor(tempFolder))
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tempFolder_.data();
        options.use_zip64 = LXW_TRUE;
        // The file exists already, made empty by the caller, so that a name can be found for it.
        const auto name = narrowPathFor(file);
        if (name.empty() || tempFolder_.empty())
            throw std::system_error(ENOENT, std::generic_category(), displayPath(file));
        workbook_.reset(workbook_new_opt(name.c_str(), &options));
        if (!workbook_)
            throw std::system_error(ENOMEM, std::generic_category(), displayPath(file));
    }

    void begin(const std::string& sheetTitle, const std::vector<Column>& columns,
               const SourcesSheet& sources) override
    {
        sheet_ = workbook_add_worksheet(workbook_.get(), sheetTitle.c_str());
        lxw_worksheet* second = workbook_add_worksheet(workbook_.get(), sources.title.c_str());
        sources_ = second;
        if (!sheet_ || !second)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        bold_ = workbook_add_format(workbook_.get());
        format_set_bold(bold_);
        columns_ = columns.size();
        for (std::size_t c = 0; c < columns.size(); ++c)
            worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), columns[c].width, nullptr);
        worksheet_freeze_panes(sheet_, 1, 0);
        for (std::size_t c = 0; c < columns.size(); ++c)
            check(worksheet_write_string(sheet_, 0, lxw_col_t(c), columns[c].header.c_str(), bold_));
        row_ = 1;

        worksheet_set_column(second, 0, 0, 16, nullptr);
        worksheet_set_column(second, 1, lxw_col_t(sources.headers.size()), 24, nullptr);
        for (std::size_t c = 0; c < sources.headers.size(); ++c)
            check(worksheet_write_string(second, 0, lxw_col_t(c), sources.headers[c].c_str(), bold_));
        for (std::size_t r = 0; r < sources.rows.size(); ++r) {
            for (std::size_t c = 0; c < sources.rows[r].size(); ++c)
                check(worksheet_write_string(second, lxw_row_t(r + 1), lxw_col_t(c),
                                             sources.rows[r][c].c_str(), nullptr));
        }
    }

    void row(std::span<const Cell> cells) override
    {
        if (row_ >= maxRows)
            throw ExportError(Status::failed, "an XLSX sheet holds at most 1048575 rows; write CSV for more");
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto& cell = cells[c];
            if (cell.kind == Cell::Kind::number) {
                check(worksheet_write_number(sheet_, row_, lxw_col_t(c), double(cell.number), nullptr));
            } else if (cell.kind == Cell::Kind::text) {
                text_.assign(cell.text.substr(0, maxText));
                // Cut at a character's start, not inside one.
                while (text_.size() == maxText && (std::uint8_t(text_.back()) & 0xC0) == 0x80)
                    text_.pop_back();
                check(worksheet_write_string(sheet_, row_, lxw_col_t(c), text_.c_str(), nullptr));
            }
        }
        ++row_;
        if (row_ % 65536 == 0)
            checkRowsWritten(sheet_);
    }

    void finish() override
    {
        check(worksheet_autofilter(sheet_, 0, 0, row_ - 1, lxw_col_t(columns_ - 1)));
        checkRowsWritten(sheet_);
        checkRowsWritten(sources_);
        errno = 0;
        const auto result = workbook_close(workbook_.release());
        if (result != LXW_NO_ERROR)
            fail(result);
    }

private:
    // In constant memory mode a sheet's rows go to a temporary file through writes whose failures
    // the library does not look at: a full disk there would give a cut sheet in a whole file.
    void checkRowsWritten(lxw_worksheet* sheet)
    {
        std::FILE* rows = sheet ? sheet->optimize_tmpfile : nullptr;
        if (!rows)
            return;
        errno = 0;
        if (std::fflush(rows) != 0 || std::ferror(rows))
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                    displayPath(path_) + " (its rows' temporary file)");
    }

    void check(lxw_error result)
    {
        if (result != LXW_NO_ERROR)
            fail(result);
    }

    [[noreturn]] void fail(lxw_error result)
    {
        // The library says what failed, not why; a write that failed left its reason in errno.
        const int error = errno != 0 ? errno : EIO;
        throw std::system_error(error, std::generic_category(),
                                displayPath(path_) + " (" + lxw_strerror(result) + ")");
    }

    std::filesystem::path path_;
    std::string tempFolder_;
    std::unique_ptr<lxw_workbook, WorkbookClose> workbook_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_worksheet* sources_ = nullptr;
    lxw_format* bold_ = nullptr;
    std::size_t columns_ = 0;
    lxw_row_t row_ = 0;
    std::string text_;
};

} // namespace

std::unique_ptr<TableWriter> xlsxWriter(const std::filesystem::path& file,
                                        const std::filesystem::path& tempFolder)
{
    return std::make_unique<XlsxWriter>(file, tempFolder);
}

} // namespace quorvane::exporting
