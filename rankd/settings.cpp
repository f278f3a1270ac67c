// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include "options.h"
#include "platform/places.h"
#include "platform/settingsfile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace rankd {
namespace {

// Turns the settings file into the arguments a command line would carry. readSettings passes a
// callback to the platform's file reader; for each entry, take checks the key and value and
// appends the result to one shared list. A refusal travels back as text, not as an exception, so
// the reader gets the reason.
constexpr std::array<std::string_view, 11> keys = {"countries", "prefer-country", "any-country", "tranco-url",
                                                   "crux-url", "proxy", "file-time-limit",
                                                   "update-time-limit", "max-rows", "cacert",
                                                   // How many sets the rank history keeps.
                                                   "history"};

// Exact, case-sensitive match: "True" or an empty value gives nullopt, which take turns into a
// refusal.
std::optional<bool> yesOrNo(std::string_view value)
{
    if (value == "true" || value == "yes" || value == "1")
        return true;
    if (value == "false" || value == "no" || value == "0")
        return false;
    return std::nullopt;
}

// The line as command-line arguments appended to `taken`, or the reason it is refused.
std::optional<std::string> take(std::vector<std::string>& taken, std::string_view section,
                                std::string_view key, std::string_view value)
{
    if (!section.empty())
        return "sections are not used; put \"" + std::string(key) + " = ...\" at the top";
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        return "unknown setting \"" + std::string(key) + "\"";
    std::vector<std::string> args;
    if (key == "any-country") {
        const auto on = yesOrNo(value);
        if (!on)
            return "any-country: expected true or false";
        // False adds no argument, just as if the setting had been left out.
        if (*on)
            args.push_back("--any-country");
    } else {
        // One argument per entry: key max-rows with value 500 becomes "--max-rows=500", so spaces
        // in a value cannot split it.
        args.push_back("--" + std::string(key) + "=" + std::string(value));
    }
    // Checked as the command line would be, so that the message names this line.
    try {
        // Only this entry is parsed and the result is dropped; the call matters for what it
        // throws.
        parseOptions(args);
    } catch (const UsageError& e) {
        std::string why = e.what();
        // The file's keys have no dashes, so "--proxy: ..." is reported as "proxy: ...".
        return why.starts_with("--") ? why.substr(2) : why;
    }
    // Reached only once the entry is accepted, so a refused one leaves `taken` unchanged.
    taken.insert(taken.end(), args.begin(), args.end());
    return std::nullopt;
}

} // namespace

// The base is built first, so `file` and `reason` are still whole for the message before the
// members move from them.
SettingsError::SettingsError(std::filesystem::path file, int line, std::string key, std::string reason)
    : UsageError(file.string() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      file_(std::move(file)), line_(line), key_(std::move(key)), reason_(std::move(reason))
{
}

std::filesystem::path settingsFile()
{
    return userConfigFolder() / "rankd.conf";
}

std::vector<std::string> readSettings(const std::filesystem::path& file)
{
    std::error_code ec;
    // With `ec`, a failed lookup also returns false and counts as no file.
    if (!std::filesystem::exists(file, ec))
        return {};
    std::vector<std::string> args;
    readSettingsFile(file, [&](std::string_view section, std::string_view key, std::string_view value) {
        return take(args, section, key, value);
    });
    return args;
}

} // namespace rankd
