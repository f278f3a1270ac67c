// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rankd {

// A settings file that cannot be used; what() is "FILE:LINE: reason" (or "FILE: reason").
class SettingsError : public UsageError
{
public:
    SettingsError(std::filesystem::path file, int line, std::string key, std::string reason);
    const std::filesystem::path& file() const { return file_; }
    int line() const { return line_; }              // 0 when not known (Windows' reader gives no lines)
    const std::string& key() const { return key_; } // empty when not known
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path file_;
    int line_;
    std::string key_;
    std::string reason_;
};

// The settings file holds the defaults a menu user cannot give on a command line:
// "key = value" lines, keys as the long options without "--" (countries, prefer-country,
// any-country, tranco-url, crux-url, proxy, ..., history; tranco-url and crux-url may be given
// several times), '#' or ';' for comments. The command line wins. On Windows they stand under a
// section [rankd] (see platform/settingsfile.h).

// rankd.conf in userConfigFolder(): $XDG_CONFIG_HOME/quorvane/rankd.conf, or
// ~/.config/quorvane/rankd.conf; on Windows %LOCALAPPDATA%\Quorvane\rankd.conf
std::filesystem::path settingsFile();

// The file's settings as command-line arguments; none when there is no file. Throws SettingsError
// naming the file and the line.
std::vector<std::string> readSettings(const std::filesystem::path& file);

} // namespace rankd
