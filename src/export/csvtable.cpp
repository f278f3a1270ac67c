// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV form of the table.
#include "paths.h"
#include "table.h"

#include "platform/cfile.h"

#include <cerrno>
#include <charconv>
#include <system_error>

namespace quorvane::exporting {
namespace {

// A cell starting with one of these is a formula to a spreadsheet, and a list from the web is
// anyone's text.
bool looksLikeFormula(std::string_view text)
{
    // Only the first character decides: "=A1" and "-5" match, "a=1" and an empty cell do not. The
    // emptiness test comes first because text[0] of an empty view is out of bounds.
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                             text[0] == '\t' || text[0] == '\r');
}

// Plain text goes out unchanged; anything else is wrapped in quotes with inner quotes doubled. So
// a"b becomes "a""b", and =A1 becomes "'=A1", where the apostrophe takes the first place in the
// field and the equals sign no longer does.
void putText(std::string& out, std::string_view text)
{
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos || looksLikeFormula(text);
    if (!quoted) {
        out += text;
        return;
    }
    out += '"';
    if (looksLikeFormula(text))
        out += '\'';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

class CsvWriter final : public TableWriter
{
public:
    explicit CsvWriter(const std::filesystem::path& file) : path_(file), file_(rankd::openFile(file, "wb"))
    {
        if (!file_)
            throw std::system_error(errno, std::generic_category(), displayPath(file));
        // setvbuf has to come before any other operation on the stream. With a 1 MiB buffer, a
        // write error may show only when the buffer is flushed.
        std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
        line_.reserve(4096);
    }

    void begin(const std::string&, const std::vector<Column>& columns, const SourcesSheet&) override
    {
        // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the
        // Chinese headers. It must be the first bytes of the file, and the assignment also drops
        // whatever line_ held.
        line_ = "\xEF\xBB\xBF";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line_ += ',';
            putText(line_, columns[i].header);
        }
        endLine();
    }

    void row(std::span<const Cell> cells) override
    {
        line_.clear();
        // A cell that is neither text nor number adds nothing, but its comma stays, so later cells
        // keep their columns: "a", an empty cell and 7 give a,,7.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line_ += ',';
            const auto& cell = cells[i];
            if (cell.kind == Cell::Kind::text) {
                putText(line_, cell.text);
            } else if (cell.kind == Cell::Kind::number) {
                // A 64-bit integer takes at most 20 characters with its sign. Numbers bypass
                // putText, so a change of -380 stays a bare number instead of getting an
                // apostrophe.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, cell.number).ptr;
                line_.append(digits, end);
            }
        }
        endLine();
    }

    void finish() override
    {
        if (std::fflush(file_.get()) != 0)
            throw std::system_error(errno, std::generic_category(), displayPath(path_));
        // release() gives up ownership before fclose, because fclose ends the stream even when it
        // fails and a second close by file_ would be an error.
        if (std::fclose(file_.release()) != 0)
            throw std::system_error(errno, std::generic_category(), displayPath(path_));
    }

private:
    void endLine()
    {
        // The stream is open in binary mode, so these two bytes reach the file as they are on each
        // platform.
        line_ += "\r\n";
        if (std::fwrite(line_.data(), 1, line_.size(), file_.get()) != line_.size())
            throw std::system_error(errno, std::generic_category(), displayPath(path_));
    }

    std::filesystem::path path_;
    rankd::UniqueFile file_;
    std::string line_;
};

} // namespace

std::unique_ptr<TableWriter> csvWriter(const std::filesystem::path& file)
{
    return std::make_unique<CsvWriter>(file);
}

} // namespace quorvane::exporting
