// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelock.h"

#include "uniquefd.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace rankd {

// Holds an flock lock on a descriptor, which the lock lives and dies with: closing it in the
// destructor releases the lock.
struct FileLock::Native
{
    common::UniqueFd fd;
};

// O_CLOEXEC keeps a program started from here from inheriting the descriptor, and with it the
// lock.
FileLock::FileLock(const std::filesystem::path& file, std::error_code& error)
    : native_(std::make_unique<Native>(
          Native{common::UniqueFd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))}))
{
    error = native_->fd ? std::error_code() : std::error_code(errno, std::generic_category());
}

FileLock::~FileLock() = default;

bool FileLock::tryLock(std::error_code& error)
{
    error.clear();
    if (::flock(native_->fd.get(), LOCK_EX | LOCK_NB) == 0)
        return true;
    // EWOULDBLOCK means somebody else holds the lock: false with `error` clear.
    if (errno != EWOULDBLOCK)
        error = std::error_code(errno, std::generic_category());
    return false;
}

} // namespace rankd
