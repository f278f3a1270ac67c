// SPDX-License-Identifier: GPL-3.0-or-later
#include "filebytes.h"

#include "uniquefd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rankd {
namespace {

// Reads files through a descriptor and maps their first bytes into memory. ReadOnlyFile owns the
// descriptor, and FileBytes borrows it only while its constructor makes the mapping. Failures come
// back as error codes taken from errno, so this must run straight after the failing call.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

struct ReadOnlyFile::Native
{
    common::UniqueFd fd;
};

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file, std::error_code& error)
    : native_(std::make_unique<Native>(Native{common::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))}))
{
    error = native_->fd ? std::error_code() : lastError();
}

ReadOnlyFile::~ReadOnlyFile() = default;

std::uint64_t ReadOnlyFile::size(std::error_code& error) const
{
    struct stat st
    {
    };
    if (::fstat(native_->fd.get(), &st) != 0) {
        error = lastError();
        return 0;
    }
    error.clear();
    return std::uint64_t(st.st_size);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, void* buffer, std::size_t size,
                                 std::error_code& error) const
{
    // pread may return fewer bytes than asked for; that count is passed on as success, and 0 means
    // the end of the file.
    const auto got = ::pread(native_->fd.get(), buffer, size, off_t(offset));
    if (got < 0) {
        error = lastError();
        return 0;
    }
    error.clear();
    return std::size_t(got);
}

struct FileBytes::Native
{
    // MAP_FAILED, not null, marks the absence of a mapping, so the destructor unmaps only what
    // mmap really returned.
    void* data = MAP_FAILED;
    std::size_t size = 0;
    ~Native()
    {
        if (data != MAP_FAILED)
            ::munmap(data, size);
    }
};

FileBytes::FileBytes(const ReadOnlyFile& file, std::size_t size, std::error_code& error)
    : native_(std::make_unique<Native>())
{
    // The mapping outlives the descriptor, so the ReadOnlyFile may be closed before this object.
    native_->data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.native().fd.get(), 0);
    if (native_->data == MAP_FAILED) {
        error = lastError();
        return;
    }
    error.clear();
    native_->size = size;
    bytes_ = {static_cast<const std::byte*>(native_->data), size};
}

FileBytes::~FileBytes() = default;

} // namespace rankd
