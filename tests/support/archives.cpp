// SPDX-License-Identifier: GPL-3.0-or-later
#include "archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace rankdtest {
namespace {

// Builds gzip and zip archives in memory with libarchive and returns them as strings. Both public
// functions pass their members to one packing routine, which picks the format, collects the output
// in a string through a write callback, and throws with libarchive's message when opening or
// writing fails. The deleters free the archive and its entries on those throws too.
struct WriteFree
{
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t collect(archive*, void* target, const void* data, size_t size)
{
    static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
    return la_ssize_t(size);
}

std::string pack(const std::vector<std::pair<std::string, std::string>>& members, bool asZip)
{
    std::unique_ptr<archive, WriteFree> a(archive_write_new());
    if (asZip) {
        archive_write_set_format_zip(a.get());
    } else {
        archive_write_set_format_raw(a.get());
        archive_write_add_filter_gzip(a.get());
    }
    // Without this, libarchive pads the last block to its full block size and the string would run
    // on past the archive's end.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    std::string out;
    if (archive_write_open(a.get(), &out, nullptr, &collect, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
    for (const auto& [name, content] : members) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t(content.size()));
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK ||
            archive_write_data(a.get(), content.data(), content.size()) != la_ssize_t(content.size()))
            throw std::runtime_error(archive_error_string(a.get()));
    }
    // Closing flushes what is still buffered and writes the archive's trailer into out, so it has
    // to come before the return.
    archive_write_close(a.get());
    return out;
}

} // namespace

std::string gzip(std::string_view text)
{
    // The raw format takes a single entry and stores no name, so list.csv does not appear in the
    // output.
    return pack({{"list.csv", std::string(text)}}, false);
}

std::string zip(const std::vector<std::pair<std::string, std::string>>& members)
{
    return pack(members, true);
}

} // namespace rankdtest
