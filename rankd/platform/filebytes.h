// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

namespace rankd {

// A file open for reading, closed with the object.
class ReadOnlyFile
{
public:
    // `error` says why the file cannot be opened; the object is then of no use.
    ReadOnlyFile(const std::filesystem::path& file, std::error_code& error);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    std::uint64_t size(std::error_code& error) const;
    // Up to `size` bytes from `offset`, without moving a file position, so that threads may share
    // the file; 0 at its end.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& error) const;

    // The system's handle of it, for FileBytes.
    struct Native;
    const Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// The first bytes of a file, read-only, for as long as the object lives. Mapped where the system
// lets the file's folder be renamed meanwhile (an update puts a new set in its place); on Windows,
// which does not while a file in the folder is open or mapped, read into memory instead.
class FileBytes
{
public:
    // `error` says why the bytes cannot be had; bytes() is then empty.
    FileBytes(const ReadOnlyFile& file, std::size_t size, std::error_code& error);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::span<const std::byte> bytes() const { return bytes_; }

private:
    struct Native;
    std::unique_ptr<Native> native_;
    std::span<const std::byte> bytes_;
};

} // namespace rankd
