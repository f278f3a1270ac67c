// SPDX-License-Identifier: GPL-3.0-or-later
#include "listfile.h"

#include "ascii.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace rankd {
namespace {

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// Rounds up, so a small size never shows as 0: 1 byte gives "1 KB", and one byte over 1 MB gives
// "2 MB".
std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (1 << 20))
        return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
    return std::to_string((bytes + 1023) >> 10) + " KB";
}

// One libarchive handle for one pass over one file: construct, open through get() and opened(),
// then readAll() once if opened() returned true.
class Reader
{
public:
    // `head`: the first bytes of the file, which tell what it claims to be when libarchive fails early.
    Reader(std::string name, std::uint64_t packedSize, std::string_view head, const ReadLimits& limits)
        : name_(std::move(name)), packedSize_(packedSize), limits_(limits), a_(archive_read_new())
    {
        // Only fail() uses this, for damage so early that libarchive has not yet recognised a
        // compression or the zip format.
        if (head.starts_with("\x1f\x8b"))
            claimed_ = "the gzip data";
        else if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06"))
            claimed_ = "the zip archive";
        else if (head.starts_with("BZh"))
            claimed_ = "the bzip2 data";
        else if (head.starts_with("\xFD"
                                  "7zXZ"))
            claimed_ = "the xz data";
        if (!a_)
            throw std::bad_alloc();
        // The compressions lists are published in, each built into libarchive; no outside programs.
        archive_read_support_filter_gzip(a_.get());
        archive_read_support_filter_bzip2(a_.get());
        archive_read_support_filter_xz(a_.get());
        archive_read_support_format_zip(a_.get());
        // Raw takes any data that is not empty as a single entry, which is how plain text and the
        // content of a gzip, bzip2 or xz file come through.
        archive_read_support_format_raw(a_.get());
    }

    archive* get() const { return a_.get(); }

    // Opening already unpacks the start, so damage shows here first.
    bool opened(int result)
    {
        // True means there are entries to read, false that the file unpacks to nothing. Any other
        // result throws, warnings included.
        if (result == ARCHIVE_OK)
            return true;
        // Unpacked to nothing: no format can claim zero bytes.
        if (archive_filter_code(a_.get(), 0) != ARCHIVE_FILTER_NONE &&
            archive_errno(a_.get()) == EILSEQ) // libarchive's "unrecognized archive format"
            return false;
        fail();
    }

    void readAll(const ChunkSink& sink)
    {
        archive_entry* entry = nullptr;
        std::vector<std::string> skipped;
        for (;;) {
            const int r = archive_read_next_header(a_.get(), &entry);
            if (r == ARCHIVE_EOF)
                break;
            // libarchive's codes grow more negative as they get worse, so a mere warning passes
            // and the entry is still read.
            if (r < ARCHIVE_WARN)
                fail();
            const bool zip = archive_format(a_.get()) != ARCHIVE_FORMAT_RAW;
            // Raw data has one entry and no member name worth checking, so it is read whatever the
            // file is called.
            if (!zip)
                return readData(sink, false);
            // libarchive gives null when a member has no name it can convert.
            const char* path = archive_entry_pathname(entry);
            const std::string_view member = path ? path : "";
            if (archive_entry_is_encrypted(entry) && common::endsWithNoCase(member, ".csv"))
                throw ListError(name_ + ": the list in the zip archive is encrypted; unpack it first");
            // The first match ends the search; later members are never looked at. Folders are
            // passed over even when their name ends in .csv.
            if (archive_entry_filetype(entry) == AE_IFREG &&
                (common::endsWithNoCase(member, ".csv") || common::endsWithNoCase(member, ".txt")))
                return readData(sink, true);
            // Up to three names are kept, just enough for the message to show what the archive
            // holds instead.
            if (archive_entry_filetype(entry) == AE_IFREG && skipped.size() < 3)
                skipped.push_back(printable(member));
        }
        if (archive_format(a_.get()) == ARCHIVE_FORMAT_RAW || archive_format(a_.get()) == 0)
            return; // an empty plain file
        std::string what = "the zip archive holds no .csv file";
        if (!skipped.empty()) {
            what += " (it holds ";
            for (std::size_t i = 0; i < skipped.size(); ++i)
                what += (i ? ", \"" : "\"") + skipped[i] + "\"";
            what += ")";
        }
        throw ListError(name_ + ": " + what);
    }

private:
    // What libarchive says is English already; it is only escaped, since it may quote member names.
    [[noreturn]] void fail() const
    {
        // From the surest evidence to the weakest: a compression libarchive recognised, then the
        // zip format (the mask strips its variant bits), then what the first bytes claimed.
        std::string what = "cannot be read as a list";
        if (archive_filter_code(a_.get(), 0) != ARCHIVE_FILTER_NONE && archive_filter_name(a_.get(), 0))
            what = std::string("the ") + archive_filter_name(a_.get(), 0) + " data is damaged or cut short";
        else if ((archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
            what = "the zip archive is damaged or cut short";
        else if (!claimed_.empty())
            what = claimed_ + " is damaged or cut short";
        const char* detail = archive_error_string(a_.get());
        if (detail && *detail)
            what += " (" + printable(detail, 120) + ")";
        throw ListError(name_ + ": " + what);
    }

    void readData(const ChunkSink& sink, bool zipMember)
    {
        const bool packed = zipMember || archive_filter_code(a_.get(), 0) != ARCHIVE_FILTER_NONE;
        std::uint64_t cap = limits_.maxBytes;
        // With the default limits, 100 KB packed may unpack to the 64 MB floor, 3 MB to 300 MB,
        // and 20 MB only to the 1 GB of maxBytes. The ratio is taken from the size of the whole
        // file, not of the zip member. An unknown size arrives as 0 and counts as 1.
        if (packed)
            cap = std::min(cap, std::max(limits_.ratioFloor,
                                         limits_.maxRatio * std::max<std::uint64_t>(packedSize_, 1)));
        std::uint64_t unpacked = 0;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const auto n = archive_read_data(a_.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                fail();
            // Checked before the piece is handed on, so the sink never receives more than `cap`
            // bytes.
            if (unpacked + std::uint64_t(n) > cap) {
                if (!packed)
                    throw ListError(name_ + ": too large: more than " + sizeText(cap) +
                                    ", far more than any top-site list");
                throw ListError(name_ + ": refused: it unpacks to more than " + sizeText(cap) + " from " +
                                sizeText(packedSize_) +
                                " packed; that is no top-site list (a decompression bomb?)");
            }
            unpacked += std::uint64_t(n);
            // The view points into the buffer that the next read overwrites, so the sink must copy
            // whatever it keeps.
            sink(std::string_view(buffer.data(), std::size_t(n)));
        }
    }

    std::string name_;
    std::string claimed_;
    std::uint64_t packedSize_;
    ReadLimits limits_;
    Archive a_;
};

// Windows names files in UTF-16: libarchive's wide call takes such a name as it is, where the narrow
// one would read it in the ANSI code page.
template <typename Char> int openArchiveFile(archive* a, const Char* file, std::size_t blockSize)
{
    // `if constexpr` drops the other branch for each character type; with a plain `if` both calls
    // would have to compile for both.
    if constexpr (std::is_same_v<Char, wchar_t>)
        return archive_read_open_filename_w(a, file, blockSize);
    else
        return archive_read_open_filename(a, file, blockSize);
}

} // namespace

// `shown` counts bytes of the input, not of the result: a tab counts as one but is written as the
// four characters \x09.
std::string printable(std::string_view s, std::size_t shown)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < shown; ++i) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed and would
        // index outside `hex`.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (s.size() > shown)
        out += "...";
    return out;
}

void readListFile(const std::filesystem::path& file, const ReadLimits& limits, const ChunkSink& sink)
{
    const auto name = file.string();
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // A missing file may come back with no error code set, so the message falls back to the
    // system's text for ENOENT.
    if (ec || !std::filesystem::exists(status))
        throw ListError(name + ": cannot open: " + (ec ? ec.message() : std::string(std::strerror(ENOENT))));
    // The file is opened twice, once for its first bytes and once by libarchive; a pipe would lose
    // those bytes in between.
    if (!std::filesystem::is_regular_file(status))
        throw ListError(name + ": cannot read: not a regular file");
    const auto size = std::filesystem::file_size(file, ec);
    // The sink is never called for an empty file, so it is for the caller to decide whether an
    // empty list is an error.
    if (!ec && size == 0)
        return;
    // Longer than the longest signature compared. A shorter file gives a shorter view through
    // gcount().
    char head[8] = {};
    std::size_t headSize = 0;
    if (std::ifstream in{file, std::ios::binary}) {
        in.read(head, sizeof head);
        headSize = std::size_t(in.gcount());
    }
    Reader reader(name, ec ? 0 : size, std::string_view(head, headSize), limits);
    if (!reader.opened(openArchiveFile(reader.get(), file.c_str(), 64 * 1024)))
        return;
    reader.readAll(sink);
}

} // namespace rankd
