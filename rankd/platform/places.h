// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace rankd {

// The folder the running program lies in; empty when the system does not say.
std::filesystem::path programFolder();

// The service's own folder for what it downloads: $XDG_DATA_HOME/quorvane, or
// ~/.local/share/quorvane; on Windows %LOCALAPPDATA%\Quorvane.
std::filesystem::path userDataFolder();

// The folder of its settings file: $XDG_CONFIG_HOME/quorvane, or ~/.config/quorvane; on Windows
// %LOCALAPPDATA%\Quorvane.
std::filesystem::path userConfigFolder();

} // namespace rankd
