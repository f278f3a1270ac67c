// SPDX-License-Identifier: GPL-3.0-or-later
#include "filebytes.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace rankd {
namespace {

// Reads files through a Windows handle and copies their first bytes into memory. ReadOnlyFile owns
// the handle; the FileBytes constructor calls its readAt until the buffer is full and publishes
// the span only then. Failures come back as error codes from GetLastError, which must be asked
// before another system call replaces the value.
std::error_code lastError()
{
    return {int(GetLastError()), std::system_category()};
}

} // namespace

struct ReadOnlyFile::Native
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Native()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file, std::error_code& error)
    : native_(std::make_unique<Native>())
{
    // Other handles may read, rename or delete the file meanwhile, but an open for writing is
    // refused while this one lives.
    native_->handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = native_->handle != INVALID_HANDLE_VALUE ? std::error_code() : lastError();
}

ReadOnlyFile::~ReadOnlyFile() = default;

std::uint64_t ReadOnlyFile::size(std::error_code& error) const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(native_->handle, &size)) {
        error = lastError();
        return 0;
    }
    error.clear();
    return std::uint64_t(size.QuadPart);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, void* buffer, std::size_t size,
                                 std::error_code& error) const
{
    // Each call carries its own offset, split into two halves: 0x100000005 gives Offset 5 and
    // OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xFFFFFFFF);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call reads at most 1 GiB; a caller wanting 3 GiB has to
    // loop.
    const auto want = DWORD(std::min<std::size_t>(size, 1u << 30));
    // With an offset given, reading at the end fails with ERROR_HANDLE_EOF; that counts as success
    // with 0 bytes.
    if (!ReadFile(native_->handle, buffer, want, &got, &at) && GetLastError() != ERROR_HANDLE_EOF) {
        error = lastError();
        return 0;
    }
    error.clear();
    return got;
}

struct FileBytes::Native
{
    std::unique_ptr<std::byte[]> data;
};

FileBytes::FileBytes(const ReadOnlyFile& file, std::size_t size, std::error_code& error)
    : native_(std::make_unique<Native>())
{
    try {
        native_->data = std::make_unique_for_overwrite<std::byte[]>(size);
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return;
    }
    for (std::size_t done = 0; done < size;) {
        const auto got = file.readAt(done, native_->data.get() + done, size - done, error);
        if (error)
            return;
        if (got == 0) {
            // The file ended before `size` bytes, which would otherwise loop forever; bytes()
            // stays empty.
            error = {ERROR_HANDLE_EOF, std::system_category()};
            return;
        }
        done += got;
    }
    bytes_ = {native_->data.get(), size};
}

FileBytes::~FileBytes() = default;

} // namespace rankd
