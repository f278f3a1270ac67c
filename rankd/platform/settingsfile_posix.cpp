// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsfile.h"

#include "settings.h"

#include <ini.h>

namespace rankd {
namespace {

// Carries the caller's callback through ini_parse, which hands its user pointer to takeLine for
// each setting, and brings a refusal's reason and key back. It holds the callback by reference,
// which suffices because parsing ends before readSettingsFile returns.
struct Reading
{
    const SettingTaker& take;
    std::optional<std::string> error; // the first bad line's reason
    std::string key;                  // and its key
};

int takeLine(void* user, const char* section, const char* name, const char* value)
{
    auto& reading = *static_cast<Reading*>(user);
    reading.error = reading.take(section, name, value);
    if (reading.error)
        reading.key = name;
    return reading.error ? 0 : 1;
}

} // namespace

void readSettingsFile(const std::filesystem::path& file, const SettingTaker& take)
{
    Reading reading{take, std::nullopt, {}};
    const int result = ini_parse(file.c_str(), &takeLine, &reading);
    if (result < 0)
        throw SettingsError(file, 0, {}, "cannot read the settings");
    // A positive result is a line number. A line the parser itself cannot read never reaches
    // takeLine and leaves no reason, hence the fallback text.
    if (result > 0)
        throw SettingsError(file, result, reading.key, reading.error.value_or("expected \"key = value\""));
}

} // namespace rankd
