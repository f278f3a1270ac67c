// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rankd {

// The settings file holds the defaults a menu user cannot give on a command line:
// "key = value" lines, keys as the long options without "--" (countries, prefer-country,
// any-country, tranco-url, crux-url; the last two may be given several times), '#' or ';' for
// comments. The command line wins. On Windows they stand under a section [rankd] (see
// platform/settingsfile.h).

// rankd.conf in userConfigFolder(): $XDG_CONFIG_HOME/quorvane/rankd.conf, or
// ~/.config/quorvane/rankd.conf; on Windows %LOCALAPPDATA%\Quorvane\rankd.conf
std::filesystem::path settingsFile();

// The file's settings as command-line arguments; none when there is no file. Throws UsageError
// naming the file and the line.
std::vector<std::string> readSettings(const std::filesystem::path& file);

} // namespace rankd
