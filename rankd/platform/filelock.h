// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

namespace rankd {

// An exclusive lock on a file, held while the object lives; the system drops it when the process
// ends, however it ends, so a crashed holder never blocks the next one.
class FileLock
{
public:
    // Opens `file`, made when missing; `error` says why it cannot be.
    FileLock(const std::filesystem::path& file, std::error_code& error);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting: false when another process holds it, and `error` on any
    // other failure.
    bool tryLock(std::error_code& error);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

} // namespace rankd
