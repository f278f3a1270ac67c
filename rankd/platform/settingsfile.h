// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rankd {

// Takes one "key = value" line of the settings file, with the section it stands in (empty at the
// top); returns the reason it refuses the line, if it does.
using SettingTaker = std::function<std::optional<std::string>(std::string_view section, std::string_view key,
                                                              std::string_view value)>;

// Gives `take` every setting of an existing file in order, '#' and ';' lines being comments, and
// stops at the first it refuses. Throws SettingsError naming the file and the line refused or not read.
// On Windows the file is read by the system's own INI reader, which sees only keys under a section:
// there the settings go under [rankd] and reach `take` as if at the top, and a refused one is named
// by its key, as the reader gives no lines.
void readSettingsFile(const std::filesystem::path& file, const SettingTaker& take);

} // namespace rankd
