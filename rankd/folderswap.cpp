// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderswap.h"

#include <system_error>

namespace rankd {
namespace {

// Errors name `target`, the folder the user knows.
void renameOrFail(const std::filesystem::path& from, const std::filesystem::path& to,
                  const std::filesystem::path& target, const char* what)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec)
        throw std::system_error(ec, target.string() + ": " + what);
}

} // namespace

std::filesystem::path aside(const std::filesystem::path& target)
{
    // Beside the target, so that moving the set there stays a rename inside one folder.
    return target.parent_path() / (target.filename().string() + ".old");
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
    // Before any rename: otherwise a power cut could leave the new name on disk with its contents
    // still unwritten.
    syncTree(built);
    const auto parent = target.parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        renameOrFail(built, target, target, "cannot put the lists in place");
        syncPath(parent);
        return {};
    }
    // After an exchange the path `built` holds the previous set, which is why that path is
    // returned.
    if (exchange == Exchange::atomic && exchangeFolders(built, target)) {
        syncPath(parent);
        return built;
    }
    // Two renames: between them the previous set stands aside, where readers look for it.
    const auto old = aside(target);
    // A leftover from an interrupted swap would make the rename below fail. `target` exists at
    // this point, so this is not the last complete set. A failed removal shows up as the failure
    // of that rename.
    std::filesystem::remove_all(old, ec);
    renameOrFail(target, old, target, "cannot move the previous lists aside");
    std::filesystem::rename(built, target, ec);
    if (ec) {
        // Puts the previous set back. A failure here is dropped, so that the caller hears of the
        // error that began it.
        std::error_code ignored;
        std::filesystem::rename(old, target, ignored);
        throw std::system_error(ec, target.string() + ": cannot put the lists in place");
    }
    syncPath(parent);
    return old;
}

} // namespace rankd
