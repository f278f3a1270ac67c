// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesync.h"

#include "uniquefd.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rankd {
namespace {

// Flushes paths to disk and swaps two folders through Linux system calls, turning failures into
// exceptions. This helper reads errno, so call it before anything else can change it.
[[noreturn]] void fail(const std::filesystem::path& path, const char* what)
{
    throw std::system_error(errno, std::generic_category(), path.string() + ": " + what);
}

} // namespace

void syncPath(const std::filesystem::path& path)
{
    // A read-only descriptor is enough for fsync and is the only kind a folder can be opened with.
    const common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(path, "cannot open to write it to disk");
    if (::fsync(fd.get()) != 0)
        fail(path, "cannot write to disk");
}

bool exchangeFolders(const std::filesystem::path& first, const std::filesystem::path& second)
{
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // EINVAL comes from a file system without the exchange, ENOSYS from a kernel without the call.
    if (errno != EINVAL && errno != ENOSYS)
        fail(second, "cannot replace the previous lists");
    return false;
}

} // namespace rankd
