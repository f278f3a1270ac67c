// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include "options.h"

#include <ini.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace rankd {
namespace {

constexpr std::array<std::string_view, 9> keys = {"countries",         "prefer-country", "any-country",
                                                  "tranco-url",        "crux-url",       "file-time-limit",
                                                  "update-time-limit", "max-rows",       "cacert"};

struct Reading
{
    std::vector<std::string> args;
    std::optional<std::string> error; // the first bad line's reason
};

std::optional<bool> yesOrNo(std::string_view value)
{
    if (value == "true" || value == "yes" || value == "1")
        return true;
    if (value == "false" || value == "no" || value == "0")
        return false;
    return std::nullopt;
}

int take(void* user, const char* section, const char* name, const char* value)
{
    auto& reading = *static_cast<Reading*>(user);
    const std::string_view key(name);
    const auto fail = [&](std::string why) {
        reading.error = std::move(why);
        return 0;
    };
    if (*section != '\0')
        return fail("sections are not used; put \"" + std::string(key) + " = ...\" at the top");
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        return fail("unknown setting \"" + std::string(key) + "\"");
    std::vector<std::string> args;
    if (key == "any-country") {
        const auto on = yesOrNo(value);
        if (!on)
            return fail("any-country: expected true or false");
        if (*on)
            args.push_back("--any-country");
    } else {
        args.push_back("--" + std::string(key) + "=" + value);
    }
    // Checked as the command line would be, so that the message names this line.
    try {
        parseOptions(args);
    } catch (const UsageError& e) {
        std::string why = e.what();
        return fail(why.starts_with("--") ? why.substr(2) : why);
    }
    reading.args.insert(reading.args.end(), args.begin(), args.end());
    return 1;
}

} // namespace

std::filesystem::path settingsFile()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") / "quorvane" / "rankd.conf";
}

std::vector<std::string> readSettings(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return {};
    Reading reading;
    const int result = ini_parse(file.c_str(), &take, &reading);
    if (result < 0)
        throw UsageError(file.string() + ": cannot read the settings");
    if (result > 0)
        throw UsageError(file.string() + ":" + std::to_string(result) + ": " +
                         reading.error.value_or("expected \"key = value\""));
    return reading.args;
}

} // namespace rankd
