// SPDX-License-Identifier: GPL-3.0-or-later
#include "places.h"

#include <cstdlib>

namespace rankd {
namespace {

// $`variable` when it is set to an absolute path, else ~/`underHome`.
std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& underHome)
{
    // Only an absolute path counts, as the XDG base directory rules say.
    const char* set = std::getenv(variable);
    if (set && *set == '/')
        return set;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / underHome;
}

} // namespace

std::filesystem::path programFolder()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path userDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") / "quorvane";
}

std::filesystem::path userConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") / "quorvane";
}

} // namespace rankd
