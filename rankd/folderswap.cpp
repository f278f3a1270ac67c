// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderswap.h"

#include "uniquefd.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rankd {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what)
{
    throw std::system_error(errno, std::generic_category(), path.string() + ": " + what);
}

} // namespace

std::filesystem::path aside(const std::filesystem::path& target)
{
    return target.parent_path() / (target.filename().string() + ".old");
}

void syncPath(const std::filesystem::path& path)
{
    const common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(path, "cannot open to write it to disk");
    if (::fsync(fd.get()) != 0)
        fail(path, "cannot write to disk");
}

void syncTree(const std::filesystem::path& dir)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        syncPath(entry.path());
    syncPath(dir);
}

std::filesystem::path swapFolder(const std::filesystem::path& built, const std::filesystem::path& target,
                                 Exchange exchange)
{
    syncTree(built);
    const auto parent = target.parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        if (::rename(built.c_str(), target.c_str()) != 0)
            fail(target, "cannot put the lists in place");
        syncPath(parent);
        return {};
    }
    if (exchange == Exchange::atomic) {
        if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            syncPath(parent);
            return built;
        }
        if (errno != EINVAL && errno != ENOSYS)
            fail(target, "cannot replace the previous lists");
    }
    // Two renames: between them the previous set stands aside, where readers look for it.
    const auto old = aside(target);
    std::filesystem::remove_all(old, ec);
    if (::rename(target.c_str(), old.c_str()) != 0)
        fail(target, "cannot move the previous lists aside");
    if (::rename(built.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(old.c_str(), target.c_str());
        errno = error;
        fail(target, "cannot put the lists in place");
    }
    syncPath(parent);
    return old;
}

} // namespace rankd
